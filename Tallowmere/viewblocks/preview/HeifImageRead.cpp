#include "viewblocks/preview/HeifImageRead.h"

#include "viewblocks/kit/ScaledImageRead.h"

#include <QByteArray>
#include <QImageReader>
#include <QLoggingCategory>

#include <libheif/heif.h>

#include <memory>

namespace lnh {

namespace {

Q_LOGGING_CATEGORY(lcHeif, "lanternhall.preview.heif", QtWarningMsg)

template <typename T, void (*release)(T*)>
struct HeifRelease {
    void operator()(T* object) const { release(object); }
};
using HeifContext = std::unique_ptr<heif_context, HeifRelease<heif_context, heif_context_free>>;
using HeifHandle = std::unique_ptr<const heif_image_handle, HeifRelease<const heif_image_handle, heif_image_handle_release>>;
using HeifOptions = std::unique_ptr<heif_decoding_options, HeifRelease<heif_decoding_options, heif_decoding_options_free>>;

// Whether libheif gave up; its reason goes to the log, as the preview explains the failure itself.
bool failed(const heif_error& error)
{
    if (error.code == heif_error_Ok)
        return false;
    qCDebug(lcHeif) << "libheif cannot read the picture:" << error.message;
    return true;
}

// Whether a decoded picture of this size, four bytes a pixel, stays within the memory that Qt's
// readers allow one picture (in megabytes; none means no limit).
bool withinAllocationLimit(int width, int height)
{
    const qint64 limit = QImageReader::allocationLimit();
    return width > 0 && height > 0 && (limit == 0 || qint64(width) * height * 4 <= limit * 1024 * 1024);
}

void releaseHeifImage(void* image)
{
    heif_image_release(static_cast<heif_image*>(image));
}

} // namespace

QImage readHeifImage(const QByteArray& contents, int longest)
{
    // The decoders are registered once, for as long as the application runs.
    static const heif_error initialised = heif_init(nullptr);
    if (failed(initialised))
        return {};
    const HeifContext context(heif_context_alloc());
    if (!context
        || failed(heif_context_read_from_memory_without_copy(context.get(), contents.constData(),
                                                             std::size_t(contents.size()), nullptr)))
        return {};
    heif_image_handle* primary = nullptr;
    if (failed(heif_context_get_primary_image_handle(context.get(), &primary)))
        return {};
    const HeifHandle handle(primary);
    // The size as shown, after turning; checked before anything of that size is made.
    const int width = heif_image_handle_get_width(primary);
    const int height = heif_image_handle_get_height(primary);
    if (!withinAllocationLimit(width, height)) {
        qCDebug(lcHeif) << "The picture is too large to decode:" << width << "x" << height;
        return {};
    }
    const HeifOptions options(heif_decoding_options_alloc());
    if (!options)
        return {};
    // Transformations are left on, so that the file's rotation, mirroring and crop are applied.
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (failed(heif_decode_image(primary, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get())))
        return {};
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const QImage::Format format = heif_image_handle_is_premultiplied_alpha(primary)
                                      ? QImage::Format_RGBA8888_Premultiplied
                                      : QImage::Format_RGBA8888;
    // The picture holds libheif's pixels and releases them with its last copy.
    QImage image = pixels ? QImage(pixels, heif_image_get_primary_width(decoded), heif_image_get_primary_height(decoded),
                                   stride, format, releaseHeifImage, decoded)
                          : QImage();
    if (image.isNull()) {
        heif_image_release(decoded);
        return {};
    }
    return scaledDownImage(std::move(image), longest);
}

} // namespace lnh
