/*
 * Turns a picture held as 8-bit RGB rows into a PNG through libpng. SavePng resolves the target,
 * has the path form of WritePng fill a temporary, and commits it only after that succeeds. The
 * path form opens the file and passes it to the stream form, which checks the size, runs Encode
 * and closes the stream. Inside Encode, libpng's callbacks find one PngSink through the error
 * pointer and leave the cause of a failure there; Failure turns it into the caller's line once
 * Encode has returned false.
 */
#include "media/png_image.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "media/output_target.hpp"

namespace qelth::media {
namespace {

// Where libpng's output goes, and what went wrong: the system's cause of a
// failed write, or libpng's own message. libpng's lines never reach the
// console; the caller's one line quotes them.
struct PngSink {
    std::FILE* file = nullptr;
    // Zero means no system call failed, and Failure then falls back on the message.
    int cause = 0;
    std::string message;
};

PngSink& SinkOf(png_structp png) {
    return *static_cast<PngSink*>(png_get_error_ptr(png));
}

void WriteData(png_structp png, png_bytep data, std::size_t length) {
    PngSink& sink = SinkOf(png);
    if (std::fwrite(data, 1, length, sink.file) != length) {
        // errno is taken before png_error, which does not return: it goes through OnError and
        // jumps back into Encode.
        sink.cause = errno;
        png_error(png, "Write Error");
    }
}

void FlushData(png_structp png) {
    PngSink& sink = SinkOf(png);
    if (std::fflush(sink.file) != 0) {
        sink.cause = errno;
        png_error(png, "Write Error");
    }
}

void OnError(png_structp png, png_const_charp message) {
    // The text is copied into the sink, which lives in WritePng's frame and so outlasts the jump.
    // libpng requires that an error handler never return.
    SinkOf(png).message = message != nullptr ? message : "";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

std::string Failure(const std::string& name, const PngSink& sink) {
    // The system's cause wins, since after a failed write the message is only the "Write Error"
    // that WriteData or FlushData passed on.
    if (sink.cause != 0) return WriteFailure(name, sink.cause);
    return "cannot write " + name + ": libpng: " + sink.message;
}

// libpng's part, apart from the C++ objects above it, since an error
// returns here by longjmp.
bool Encode(PngSink& sink, int width, int height, const std::uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // info is also null when png could not be created, so one test covers both failures.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        sink.message = "out of memory";
        return false;
    }
    // setjmp gives 0 on the first pass and 1 when OnError jumps back. Both pointers are set before
    // it and left unchanged while rows are written, so they still hold their values here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // The I/O pointer stays null because the callbacks reach the sink through the error pointer.
    png_set_write_fn(png, nullptr, WriteData, FlushData);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows are packed without padding: at width 320, row 2 starts at byte 2 * 320 * 3 = 1920.
        // The cast comes first so that the product is computed in size_t.
        png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error, const std::string& shownName) {
    const std::string& name = shownName.empty() ? path : shownName;
    std::FILE* file = OpenTemporaryForWriting(path, name, error);
    return file != nullptr && WritePng(file, width, height, rgb, error, name);
}

bool WritePng(std::FILE* stream, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error, const std::string& name) {
    // The stream is owned from here on, so each early return closes it, even the one for a wrong
    // size.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(stream, std::fclose);
    // Encode reads height rows of width * 3 bytes without a check of its own; a 320 x 200 picture
    // must have exactly 192000 bytes.
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) {
        error = "picture size does not match its pixels";
        return false;
    }
    PngSink sink;
    sink.file = file.get();
    if (!Encode(sink, width, height, rgb.data())) {
        error = Failure(name, sink);
        return false;
    }
    // What stdio still holds reaches the file here.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
        error = WriteFailure(name, errno);
        return false;
    }
    // release() gives up ownership first, so the stream is closed once and the result of fclose,
    // which can report a late write error, is seen.
    if (std::fclose(file.release()) != 0) {
        error = WriteFailure(name, errno);
        return false;
    }
    return true;
}

bool SavePng(const std::string& file, int width, int height, const std::vector<std::uint8_t>& rgb,
             std::string& error) {
    const std::optional<OutputTarget> target = ResolveOutput(file, OutputKind::File, error);
    if (!target) return false;
    const std::unique_ptr<TemporaryOutput> temporary =
        TemporaryOutput::Create(*target, ".part.png", error);
    // The && chain keeps the order: Commit runs only after WritePng has written and closed the
    // temporary without an error.
    return temporary && WritePng(temporary->Path().string(), width, height, rgb, error, file) &&
           temporary->Commit(error);
}

}  // namespace qelth::media
