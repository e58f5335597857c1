/*
 * Decodes one block with zlib or LZO, as far as the build has them, and reports the result in one
 * form for both. decode_block picks the helper by method. A result that is not ok has a nonzero
 * error when the library failed, and error 0 with the produced size when the data decoded to
 * another size than stated.
 */
#include "third/block_decoder.h"

#include <climits>
#include <memory>

#ifdef CORVANE_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef CORVANE_HAVE_LZO
#include <lzo/lzo1x.h>
#endif

namespace corvane::third {

namespace {

#ifdef CORVANE_HAVE_ZLIB
// A zlib stream that decodes to more than its room is decoded on into a scratch room, only to
// tell how much more.
Decoded inflate_block(std::span<const unsigned char> in, std::span<unsigned char> out) {
    Decoded result;
    // zlib counts its room in uInt, so a larger span would be cut down by the casts below.
    if (in.size() > UINT_MAX || out.size() > UINT_MAX) return {false, Z_BUF_ERROR, 0};
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return {false, Z_MEM_ERROR, 0};
    stream.next_in = const_cast<unsigned char*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_FINISH);
    unsigned char scratch[4096];
    // The room is full but input remains, so decoding goes on to find the true size. With 100
    // bytes stated and 5000 in the stream, the passes write 100, 4096 and 804 bytes, and total_out
    // ends at 5000.
    while (status == Z_BUF_ERROR && stream.avail_out == 0 && stream.avail_in > 0) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        status = inflate(&stream, Z_FINISH);
    }
    result.produced = static_cast<std::int64_t>(stream.total_out);
    if (status == Z_STREAM_END) {
        // A complete stream of another size leaves error at 0, which tells the caller that only
        // the size is wrong.
        result.ok = result.produced == static_cast<std::int64_t>(out.size());
    } else {
        result.error = status == Z_BUF_ERROR ? Z_DATA_ERROR : status;  // a stream cut short
    }
    inflateEnd(&stream);
    return result;
}
#endif

#ifdef CORVANE_HAVE_LZO
Decoded lzo_block(std::span<const unsigned char> in, std::span<unsigned char> out) {
    // The static makes lzo_init run once, at the first LZO block, and keeps its answer for the
    // later ones.
    static const bool ready = lzo_init() == LZO_E_OK;
    if (!ready) return {false, LZO_E_ERROR, 0};
    // Goes in as the room in `out` and comes back as the number of bytes written.
    lzo_uint produced = out.size();
    const int status = lzo1x_decompress_safe(in.data(), in.size(), out.data(), &produced, nullptr);
    if (status != LZO_E_OK) return {false, status, 0};
    return {produced == out.size(), 0, static_cast<std::int64_t>(produced)};
}
#endif

}  // namespace

bool can_decode(Method method) {
#ifdef CORVANE_HAVE_ZLIB
    if (method == Method::zlib) return true;
#endif
#ifdef CORVANE_HAVE_LZO
    if (method == Method::lzo) return true;
#endif
    (void)method;
    return false;
}

Decoded decode_block(Method method, std::span<const unsigned char> in, std::span<unsigned char> out) {
#ifdef CORVANE_HAVE_ZLIB
    if (method == Method::zlib) return inflate_block(in, out);
#endif
#ifdef CORVANE_HAVE_LZO
    if (method == Method::lzo) return lzo_block(in, out);
#endif
    (void)in;
    (void)out;
    (void)method;
    // The error is nonzero so that a method this build lacks counts as a failure to decode, not as
    // a size difference.
    return {false, -1, 0};
}

std::string_view library_name(Method method) {
    return method == Method::zlib ? "zlib" : method == Method::lzo ? "LZO" : "LZX";
}

}  // namespace corvane::third
