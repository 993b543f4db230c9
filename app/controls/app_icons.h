#pragma once
// Applications' icons for the screens that list applications. On macOS the
// icon is the one the desktop shows for the bundle; elsewhere it is the
// bundle's own icon file (CFBundleIconFile, an ICNS file in
// Contents/Resources), and a bundle without a readable one is drawn with a
// generic application symbol.
//
// A bundle is anyone's file, so its icon is read off the main thread, once per
// path, and kept: painting a row only looks the icon up, and a long list that
// scrolls never waits on a disk or a decoder. The reading never follows a link
// (the icon file, Resources, Contents, nor the bundle below its root), reads
// regular files only, up to a cap, and a file the decoder cannot read is no
// icon at all.
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/state/applications_area.h"
#include "app/state/executor.h"

class AppState;
class QPainter;

class AppIcons : public QObject {
    Q_OBJECT
public:
    // The side of the images kept, in pixels: the largest icon drawn (54
    // points) at the ratio of a Retina display.
    static constexpr int kPixels = 108;
    // The largest icon file read.
    static constexpr size_t kMaxFileBytes = ApplicationsArea::kMaxIconFileBytes;

    // Reads one bundle's icon; a null image when it has none. Runs off the
    // main thread.
    using Reader = std::function<QImage(const std::filesystem::path& bundle)>;

    AppIcons(std::shared_ptr<Executor> executor, Reader reader, QObject* parent = nullptr);
    ~AppIcons() override;

    // The icons of the state's screens, made on first use and kept for the
    // state's life, so a screen made anew reads no bundle again.
    static AppIcons& of(AppState& state);

    // The bundle's own icon file, decoded and fitted into kPixels square; a
    // null image when the bundle names none, the file is missing, is a link,
    // lies outside Contents/Resources, is no regular file, is too large, or
    // does not decode.
    static QImage readFromBundle(const std::filesystem::path& bundle);
    // The icon the platform shows for the bundle: on macOS the desktop's own,
    // elsewhere readFromBundle().
    static QImage platformIcon(const std::filesystem::path& bundle);

    enum class Status { reading, icon, generic };
    // Where the bundle's icon stands; the first ask starts its reading.
    Status status(const std::filesystem::path& bundle);
    // The icon read (a null image unless the status is `icon`).
    QImage image(const std::filesystem::path& bundle) const;

    // Draws the bundle's icon fitted into the box: the icon, the generic
    // application symbol when it has none, nothing while it is being read.
    void paint(QPainter& p, const QRectF& box, const std::filesystem::path& bundle);
    // The generic application symbol, for a bundle without an icon of its own.
    static void paintGeneric(QPainter& p, const QRectF& box);

Q_SIGNALS:
    // A bundle's icon has been read (or found missing): what shows it redraws.
    void loaded(const QString& bundle);

private:
    struct Entry {
        Status status = Status::reading;
        QImage image;
    };

    std::shared_ptr<Executor> executor_;
    Reader reader_;
    Lifeline lifeline_;
    std::map<std::string, Entry> entries_;  // by the bundle's path
};

// One application's icon as a widget of a fixed side, drawn from the icons
// the state keeps. Decoration only: hidden from accessibility.
class AppIconView : public QWidget {
    Q_OBJECT
public:
    AppIconView(AppIcons& icons, std::filesystem::path bundle, int side, QWidget* parent = nullptr);

    const std::filesystem::path& bundle() const { return bundle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcons& icons_;
    std::filesystem::path bundle_;
};
