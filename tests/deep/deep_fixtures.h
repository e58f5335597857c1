// Packages for the tests of the deep reading and of corvane-scan --deep: a sound package of
// each layout, and the same with one entry more.
#pragma once

#include <cstdint>

#include "fixtures/package_builder.h"

namespace corvane::deep::testing {

using fixtures::Bytes;
using fixtures::ExportObject;
using fixtures::ImportObject;
using fixtures::PackageBuilder;

// Names 0 to 6; import 0 is the package Engine, import 1 the class Engine.Texture; export 0 is
// a texture, export 1 a class, export 2 an object of that class inside export 0.
enum Name : std::int32_t { core, engine, class_name, package, texture, my_texture, my_class };

inline PackageBuilder& add_names(PackageBuilder& builder) {
    return builder.name("Core").name("Engine").name("Class").name("Package").name("Texture").name("MyTexture").name(
        "MyClass");
}

inline PackageBuilder& add_imports(PackageBuilder& builder) {
    return builder.import_object({.class_package = core, .class_name = package, .package = 0, .object_name = engine})
        .import_object({.class_package = core, .class_name = class_name, .package = -1, .object_name = texture});
}

inline PackageBuilder& add_exports(PackageBuilder& builder) {
    return builder.export_object({.class_ref = -2, .object_name = my_texture, .serial_size = 16})
        .export_object({.class_ref = 0, .super_ref = 0, .object_name = my_class, .serial_size = 8})
        .export_object({.class_ref = 2, .package = 1, .object_name = texture, .serial_size = 4});
}

// A package that the engine would load, in the layout of this version field.
inline PackageBuilder sound_package(std::uint32_t version) {
    PackageBuilder builder;
    builder.version(version);
    if ((version & 0xFFFFu) > 67)
        builder.current_generation();
    else
        builder.heritage_entries(1);
    add_names(builder);
    add_exports(builder);
    add_imports(builder);
    return builder;
}

inline Bytes with_export(std::uint32_t version, const ExportObject& extra) {
    PackageBuilder builder = sound_package(version);
    builder.export_object(extra);
    return builder.build();
}

inline Bytes with_import(std::uint32_t version, const ImportObject& extra) {
    PackageBuilder builder = sound_package(version);
    builder.import_object(extra);
    return builder.build();
}

}  // namespace corvane::deep::testing
