// An array whose elements start with no value, for buffers that are written before they are read.
#pragma once

#include <cstddef>
#include <memory>

namespace corvane {

// std::make_unique_for_overwrite where the C++ library has it (Emscripten's does not yet).
template <typename T>
std::unique_ptr<T[]> make_uninitialised_array(std::size_t count) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<T[]>(count);
#else
    return std::unique_ptr<T[]>(new T[count]);
#endif
}

}  // namespace corvane
