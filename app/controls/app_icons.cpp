/*
 * Keeps one decoded icon per bundle path and reads each path only once. The first status() call
 * for a path stores a reading entry and hands the reader to the executor through runThenPost,
 * together with the lifeline's receiver, which the destructor ends. The callback fills the entry
 * and emits loaded; each AppIconView showing that path then repaints. paint() and image() only
 * look entries up. Off macOS, the reader ranks an ICNS file's images by the side their type
 * declares, decodes a bounded number of them, and fits the first one that decodes.
 */
#include "app/controls/app_icons.h"

#include <QBuffer>
#include <QImageReader>
#include <QIcon>
#include <QPainter>
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __APPLE__
#include <QFileIconProvider>
#include <QFileInfo>
#endif

#include "app/controls/painters.h"
#include "app/controls/qstring.h"
#include "app/controls/theme.h"
#include "app/state/app_state.h"

namespace {

// How many of a file's images are tried before it counts as unreadable.
constexpr int kMaxDecodes = 8;

// The side in pixels of an ICNS image by its type; 0 for a type not listed.
int sideOfType(const QByteArray& type) {
    static constexpr std::array<std::pair<std::string_view, int>, 22> kSides = {{
        {"ics#", 16}, {"ics4", 16}, {"ics8", 16}, {"is32", 16}, {"icp4", 16}, {"ic04", 16},
        {"ICN#", 32}, {"icl4", 32}, {"icl8", 32}, {"il32", 32}, {"icp5", 32}, {"ic05", 32}, {"ic11", 32},
        {"ih32", 48}, {"icp6", 64}, {"ic12", 64}, {"it32", 128}, {"ic07", 128},
        {"ic08", 256}, {"ic13", 256}, {"ic09", 512}, {"ic14", 512},
    }};
    // Views the QByteArray's bytes without copying them, so they can be compared by content with
    // the table's names.
    const std::string_view wanted(type.constData(), size_t(type.size()));
    if (wanted == "ic10") return 1024;
    for (const auto& [name, side] : kSides)
        if (name == wanted) return side;
    // An unlisted type's 0 ranks below every listed size, so decodeIcns tries such images last.
    return 0;
}

// The image fitted into the kept square, its proportions kept.
QImage fitted(const QImage& image) {
    if (image.isNull()) return {};
    // The image is only ever shrunk: one within kPixels on both sides keeps its size, and 256x128
    // becomes 108x54.
    QImage out = image.width() > AppIcons::kPixels || image.height() > AppIcons::kPixels
                     ? image.scaled(AppIcons::kPixels, AppIcons::kPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     : image;
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The ICNS file's best image for the kept size: the smallest at least that
// large, else the largest. Only the images tried are decoded.
QImage decodeIcns(const std::string& bytes) {
    // fromRawData does not copy, so bytes must outlive buffer and reader; it does, because it is
    // this function's parameter.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    // Read as an icon file and as nothing else, whatever the bytes look like.
    QImageReader reader(&buffer, "icns");
    reader.setAutoDetectImageFormat(false);
    const int count = reader.imageCount();
    struct Candidate {
        int index;
        int side;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < count; ++i) {
        // A failed jump ends the listing, so later images are never considered.
        if (!reader.jumpToImage(i)) break;
        candidates.push_back({i, sideOfType(reader.subType())});
    }
    // Images at least kPixels come first, smallest first, then the rest, largest first: sides 16,
    // 128, 512, 64 sort to 128, 512, 64, 16. Being a stable sort, it keeps file order among equal
    // sides.
    auto preferred = [](const Candidate& a, const Candidate& b) {
        const bool aLarge = a.side >= AppIcons::kPixels, bLarge = b.side >= AppIcons::kPixels;
        if (aLarge != bLarge) return aLarge;
        return aLarge ? a.side < b.side : a.side > b.side;
    };
    std::stable_sort(candidates.begin(), candidates.end(), preferred);
    int tried = 0;
    for (const Candidate& c : candidates) {
        // The count rises before the jump, so a candidate whose jump fails still uses up one of
        // the kMaxDecodes tries.
        if (++tried > kMaxDecodes) break;
        if (!reader.jumpToImage(c.index)) continue;
        QImage image = reader.read();
        if (!image.isNull()) return image;
    }
    return {};
}

}  // namespace

AppIcons::AppIcons(std::shared_ptr<Executor> executor, Reader reader, QObject* parent)
    : QObject(parent), executor_(std::move(executor)), reader_(std::move(reader)) {
    setObjectName(QStringLiteral("AppIcons"));
}

AppIcons::~AppIcons() { lifeline_.end(); }

AppIcons& AppIcons::of(AppState& state) {
    // Finding the direct child named AppIcons makes repeated calls share one object; a new one is
    // parented to, and owned by, the state.
    if (auto* icons = state.findChild<AppIcons*>(QStringLiteral("AppIcons"), Qt::FindDirectChildrenOnly)) return *icons;
    return *new AppIcons(state.executor(), &AppIcons::platformIcon, &state);
}

QImage AppIcons::readFromBundle(const std::filesystem::path& bundle) {
    const std::optional<std::string> bytes = AppState::appIconFile(bundle);
    return bytes ? fitted(decodeIcns(*bytes)) : QImage();
}

QImage AppIcons::platformIcon(const std::filesystem::path& bundle) {
#ifdef __APPLE__
    // The desktop's own icon for the bundle, asset catalogues included.
    const QIcon icon = QFileIconProvider().icon(QFileInfo(qs(bundle.string())));
    return fitted(icon.pixmap(QSize(kPixels, kPixels)).toImage());
#else
    return readFromBundle(bundle);
#endif
}

AppIcons::Status AppIcons::status(const std::filesystem::path& bundle) {
    // A later call returns the stored status, even while a read is still pending, and starts no
    // second read.
    auto [it, fresh] = entries_.try_emplace(bundle.string());
    if (!fresh) return it->second.status;
    // The worker gets its own copies of the reader and the path; the main-thread callback touches
    // this and its entries.
    runThenPost(
        executor_, lifeline_.receiver(), [reader = reader_, bundle] { return reader(bundle); },
        [this, key = bundle.string()](QImage image) {
            Entry& entry = entries_[key];
            entry.status = image.isNull() ? Status::generic : Status::icon;
            entry.image = std::move(image);
            Q_EMIT loaded(qs(key));
        });
    return Status::reading;
}

QImage AppIcons::image(const std::filesystem::path& bundle) const {
    auto it = entries_.find(bundle.string());
    return it == entries_.end() ? QImage() : it->second.image;
}

void AppIcons::paint(QPainter& p, const QRectF& box, const std::filesystem::path& bundle) {
    switch (status(bundle)) {
        case Status::reading: return;
        case Status::generic: paintGeneric(p, box); return;
        case Status::icon: break;
    }
    // A status of icon means the entry exists, so operator[] finds it and inserts nothing.
    const QImage& icon = entries_[bundle.string()].image;
    // The image is fitted and centred in the box: a 108x54 icon in a 40x40 box is drawn at 40x20,
    // 10 down from the box's top.
    QSizeF size = QSizeF(icon.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, icon);
    p.restore();
}

void AppIcons::paintGeneric(QPainter& p, const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    // An icon's artwork leaves a margin inside its square; so does the symbol's tile.
    const double tile = side * 0.84;
    Painters::symbolTile(p, QRectF(box.center() - QPointF(tile / 2, tile / 2), QSizeF(tile, tile)),
                         "square.grid.3x3.fill", Theme::secondary());
}

AppIconView::AppIconView(AppIcons& icons, std::filesystem::path bundle, int side, QWidget* parent)
    : QWidget(parent), icons_(icons), bundle_(std::move(bundle)) {
    setFixedSize(side, side);
    // Every view hears every loaded signal and repaints only for its own path.
    connect(&icons_, &AppIcons::loaded, this, [this](const QString& loaded) {
        if (loaded == qs(bundle_.string())) update();
    });
}

void AppIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    icons_.paint(p, QRectF(rect()), bundle_);
}
