/*
 * Lets the user gather files and folders to overwrite and delete, by dropping them on the view or
 * choosing them, then tick some and shred them after a confirmation. Each path added becomes an
 * Entry in entries_, is measured off the main thread through the state, and the rows are rebuilt
 * when each size answers. requestShred() collects the ticked items, confirm() asks, and run()
 * hands them to the state, whose progress messages fill the bottom strip and whose list of
 * shredded paths finish() removes from entries_. refresh() keeps the page (drop zone or list), the
 * lazily made Shred button and the strip in step with entries_ and running_. Every state callback
 * comes through lifeline_'s receiver, which the destructor ends.
 */
#include "screens/shredder_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <set>

#include "app/controls/busy_indicator.h"
#include "app/controls/buttons.h"
#include "app/controls/card_background.h"
#include "app/controls/checkbox.h"
#include "app/controls/divider.h"
#include "app/controls/fonts.h"
#include "app/controls/module_header.h"
#include "app/controls/painters.h"
#include "app/controls/qstring.h"
#include "app/controls/scroll_column.h"
#include "app/controls/symbol_view.h"
#include "app/controls/system_services.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "engine/byte_format.h"
#include "platform/locations.h"

namespace {

// The same place however it was written: "." and ".." resolved, no trailing separator.
std::filesystem::path normalised(const std::filesystem::path& path) {
    // lexically_normal works on the text alone, without touching the disk, and can leave a
    // trailing separator: "/Users/a/../b/." becomes "/Users/b/", and the loop below makes it
    // "/Users/b".
    std::filesystem::path p = path.lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The caution card: what overwriting can and cannot promise on flash storage.
class ShredderBanner : public QWidget {
public:
    ShredderBanner() {
        setObjectName(QStringLiteral("ShredderBanner"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(13, 10, 13, 10);
        row->setSpacing(10);
        row->addWidget(new SymbolView("exclamationmark.triangle.fill", 13, Theme::color(Theme::amber)), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = new TextLabel(QStringLiteral("Overwriting helps, but is not a guarantee on an SSD"),
                                    Fonts::text(11.5, QFont::DemiBold), Theme::primary());
        auto* body = new TextLabel(
            QStringLiteral("Contents are overwritten before deletion, which defeats ordinary file recovery. On flash "
                           "storage the drive controller may keep the original blocks regardless \u2014 full-disk "
                           "encryption, on by default on modern Macs, is what actually protects erased data. "
                           "Deletion here cannot be undone."),
            Fonts::text(11), Theme::secondary());
        body->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(body);
        row->addLayout(texts, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-point inset puts the 1-point border on pixel centres inside the widget, so its
        // outer half is not clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, Theme::color(Theme::amber, 0.10));
        p.setPen(QPen(Theme::color(Theme::amber, 0.26), 1));
        p.drawPath(shape);
    }
};

// The scissors on a faint rose circle.
class ScissorsBadge : public QWidget {
public:
    // A fixed square, so the ellipse filling rect() is a circle.
    ScissorsBadge() { setFixedSize(78, 78); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Theme::rose, 0.10));
        p.drawEllipse(QRectF(rect()));
        Painters::symbol(p, QRectF(rect()), "scissors", 28, Theme::color(Theme::rose));
    }
};

// The empty list: an invitation to drop, inside a dashed outline.
class DropZone : public QWidget {
public:
    explicit DropZone(std::function<void()> choose) {
        setObjectName(QStringLiteral("dropZone"));
        setMinimumHeight(320);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(44, 44, 44, 44);
        stack->setSpacing(14);
        stack->addStretch(1);
        stack->addWidget(new ScissorsBadge, 0, Qt::AlignHCenter);
        stack->addWidget(new TextLabel(QStringLiteral("Drop files here"), Fonts::text(16, QFont::DemiBold),
                                       Theme::primary()),
                         0, Qt::AlignHCenter);
        auto* hint = new TextLabel(
            QStringLiteral("Drop anything here, or choose files, to overwrite its contents before deleting it."),
            Fonts::text(12.5), Theme::secondary());
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        hint->setMaximumWidth(400);
        hint->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Centred, as wide as the space allows up to 400.
        auto* hintRow = new QHBoxLayout;
        hintRow->addStretch(1);
        hintRow->addWidget(hint, 100);
        hintRow->addStretch(1);
        stack->addLayout(hintRow);
        stack->addSpacing(4);
        auto* button = new PrimaryButton(QStringLiteral("Choose Files"), "folder", Theme::color(Theme::rose), true,
                                         std::move(choose));
        stack->addWidget(button, 0, Qt::AlignHCenter);
        stack->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1.5-point line lies inside the outline's bounds.
        const QRectF outline = QRectF(rect()).adjusted(22.75, 22.75, -22.75, -22.75);
        QPen pen(Theme::color(Theme::rose, 0.35), 1.5);
        // Qt reads dash lengths in pen widths: 7 / 1.5 and 5 / 1.5 widths at 1.5 points give a
        // 7-point dash and a 5-point gap.
        pen.setDashPattern({7 / 1.5, 5 / 1.5});  // in line widths
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outline, 16, 16);
    }
};

// The material strip under the list while a shred runs.
class ProgressStrip : public QWidget {
public:
    ProgressStrip() { setAutoFillBackground(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The strip shares a grid cell with the list and lies over it, so the window background
        // goes down first and the list never shows through whatever the material fill lets pass.
        p.fillRect(rect(), Theme::windowBackground());
        p.fillRect(rect(), Theme::material());
        // A 1-pixel hairline along the top edge parts the strip from the rows above it.
        p.fillRect(QRectF(0, 0, width(), 1), Theme::primary(0.08));
    }
};

QString sizeText(const ShredderView::Entry& entry) {
    // Until the state's measurement answers, the row shows "Measuring…" in place of a size.
    return entry.measured ? qs(ByteFormat::string(entry.item.size)) : QStringLiteral("Measuring\u2026");
}

// What the confirmation says after its warning: the ticked entries by name.
std::string namesOf(const std::vector<ScanItem>& ticked) {
    // At most 8 names are listed: with 11 ticked, 8 names follow and then "…and 3 more".
    constexpr size_t kNamed = 8;
    std::string text;
    for (size_t i = 0; i < ticked.size() && i < kNamed; ++i) text += "\n" + ticked[i].name;
    if (ticked.size() > kNamed) text += "\n\u2026and " + std::to_string(ticked.size() - kNamed) + " more";
    return text;
}

}  // namespace

ShredderView::ShredderView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), state_(context.state), services_(context.services) {
    setObjectName(QStringLiteral("ShredderView"));
    setWindowTitle(QStringLiteral("Shredder"));
    // Drops are taken on the whole view, on either page; dragEnterEvent, dragMoveEvent and
    // dropEvent decide what is accepted.
    setAcceptDrops(true);
    setMinimumSize(780, 560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header's trailing controls: "Choose Files…" now, and the Shred button, which refresh()
    // adds after it once something is listed.
    trailing_ = new QWidget;
    auto* buttons = new QHBoxLayout(trailing_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(9);
    choose_ = new SecondaryButton(QStringLiteral("Choose Files\u2026"), "folder", [this] { choose(); });
    buttons->addWidget(choose_);
    auto* header = new ModuleHeader(ModuleID::shredder, trailing_);
    auto* headerBox = new QVBoxLayout;
    headerBox->setContentsMargins(22, 18, 22, 12);
    headerBox->addWidget(header);
    column->addLayout(headerBox);

    auto* bannerBox = new QVBoxLayout;
    bannerBox->setContentsMargins(22, 0, 22, 12);
    bannerBox->addWidget(new ShredderBanner);
    column->addLayout(bannerBox);

    // Two pages: the drop zone while the list is empty, the list otherwise; refresh() picks one.
    pages_ = new QStackedLayout;
    dropZone_ = new DropZone([this] { choose(); });
    pages_->addWidget(dropZone_);

    listPage_ = new QWidget;
    // The scroll area and the progress strip share cell (0, 0), so the strip, aligned to the
    // bottom, floats over the foot of the list instead of pushing it up.
    auto* overlay = new QGridLayout(listPage_);
    overlay->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* contentBox = new QVBoxLayout(content);
    contentBox->setContentsMargins(22, 0, 22, 20);
    auto* card = new CardBackground(0, 16);
    rows_ = new QVBoxLayout(card);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    contentBox->addWidget(card);
    contentBox->addStretch(1);
    QScrollArea* scroll = Controls::scrollColumn(content);
    scroll->setObjectName(QStringLiteral("shredderList"));
    overlay->addWidget(scroll, 0, 0);

    strip_ = new ProgressStrip;
    strip_->setObjectName(QStringLiteral("progressStrip"));
    auto* stripRow = new QHBoxLayout(strip_);
    stripRow->setContentsMargins(12, 12, 12, 12);
    stripRow->setSpacing(10);
    stripRow->addWidget(new BusyIndicator(BusyIndicator::Size::small));
    stripText_ = new TextLabel(QString(), Fonts::text(11.5), Theme::primary());
    stripText_->setObjectName(QStringLiteral("progressMessage"));
    stripRow->addWidget(stripText_, 1);
    overlay->addWidget(strip_, 0, 0, Qt::AlignBottom);
    strip_->hide();
    pages_->addWidget(listPage_);

    column->addLayout(pages_, 1);
    // With entries_ still empty this shows the drop zone and makes no Shred button.
    refresh();
}

ShredderView::~ShredderView() { lifeline_.end(); }

QString ShredderView::shredTitle(size_t listed) {
    // Singular for one: 1 gives "Shred 1 item", 3 gives "Shred 3 items".
    return listed == 1 ? QStringLiteral("Shred 1 item") : QStringLiteral("Shred %1 items").arg(listed);
}

void ShredderView::append(const std::vector<std::filesystem::path>& urls) {
    bool added = false;
    for (const std::filesystem::path& given : urls) {
        // Empty and relative paths are skipped without a word.
        if (given.empty() || !given.is_absolute()) continue;
        const std::filesystem::path url = normalised(given);
        bool listed = false;
        // Duplicates are found by the normalised path, so "/a/b/" dropped after "/a/b" is not
        // listed twice; the search is a linear scan over entries_.
        for (const Entry& e : entries_) listed = listed || e.item.url == url;
        if (listed) continue;
        Entry entry;
        entry.item.url = url;
        // The root "/" has an empty filename, so its name falls back to the whole path.
        entry.item.name = url.filename().empty() ? url.string() : url.filename().string();
        entry.item.detail = Locations::abbreviateTilde(url.string());
        // Every new entry starts unticked; nothing is shredded until the user ticks it.
        entry.item.safety = Safety::review;
        entry.item.isSelected = false;
        // What is there when it is chosen is what may be shredded.
        entry.item.measured = measureObject(url);
        entries_.push_back(entry);
        // The entry is in entries_ before the measurement is asked for, so the callback can find
        // it by id.
        measure(entry.item);
        added = true;
    }
    // Nothing new (all skipped or already listed) leaves the view as it was.
    if (added) refresh();
}

void ShredderView::measure(const ScanItem& item) {
    // The size goes to whichever entry still carries this id; if it was shredded meanwhile,
    // nothing matches, but the rows are rebuilt anyway.
    state_.measure(item.url, lifeline_.receiver(), [this, id = item.id](int64_t size) {
        for (Entry& entry : entries_) {
            if (entry.item.id != id) continue;
            entry.item.size = size;
            entry.measured = true;
        }
        rebuildRows();
    });
}

void ShredderView::choose() {
    services_.chooseFilesAndFolders("Add", this, [this](std::vector<std::filesystem::path> chosen) {
        if (!chosen.empty()) append(chosen);
    });
}

void ShredderView::setSelected(const Uuid& id, bool selected) {
    for (Entry& e : entries_)
        if (e.item.id == id) e.item.isSelected = selected;
    // Only the button is refreshed, not the rows: the checkbox reads its tick from entries_
    // through its binding.
    refreshShredButton();
}

void ShredderView::requestShred() {
    // No second shred while one runs, and nothing to do with an empty list.
    if (running_ || entries_.empty()) return;
    std::vector<ScanItem> ticked;
    for (const Entry& e : entries_)
        if (e.item.isSelected) ticked.push_back(e.item);
    // Asking to confirm shredding nothing would only puzzle.
    if (ticked.empty()) {
        state_.showBanner("Nothing is selected.", AppState::Banner::Kind::error);
        return;
    }
    SystemServices::Confirmation ask;
    // The count is of the ticked items, not the listed ones: 3 ticked of 5 gives "Shred 3
    // item(s)?".
    ask.title = "Shred " + std::to_string(ticked.size()) + " item(s)?";
    ask.message = "Contents will be overwritten before deletion. This cannot be undone.\n" + namesOf(ticked);
    ask.confirmButton = "Shred";
    ask.destructive = true;
    // What is shredded is what the user agreed to, even if ticks change meanwhile.
    services_.confirm(ask, this, [this, ticked = std::move(ticked)](bool goAhead) mutable {
        // running_ is checked again because another shred may have started while the confirmation
        // was open.
        if (goAhead && !running_) run(std::move(ticked));
    });
}

void ShredderView::run(std::vector<ScanItem> ticked) {
    running_ = true;
    // The strip shows empty until the first progress message arrives.
    message_.clear();
    refresh();
    state_.shred(
        std::move(ticked), lifeline_.receiver(),
        [this](const std::string& message) {
            message_ = qs(message);
            stripText_->setText(message_);
        },
        [this](const std::vector<std::string>& shreddedPaths) { finish(shreddedPaths); });
}

void ShredderView::finish(const std::vector<std::string>& shreddedPaths) {
    running_ = false;
    // Only the paths the state reports as shredded leave the list; any entry whose path is not in
    // it stays listed.
    const std::set<std::string> gone(shreddedPaths.begin(), shreddedPaths.end());
    std::erase_if(entries_, [&](const Entry& e) { return gone.count(e.item.url.string()) > 0; });
    refresh();
}

void ShredderView::refresh() {
    if (entries_.empty()) {
        // The Shred button exists only while something is listed: it is destroyed when the list
        // empties and made anew when it fills again.
        if (shred_) {
            shred_->hide();
            shred_->deleteLater();
            shred_ = nullptr;
        }
    } else {
        if (!shred_) {
            shred_ = new PrimaryButton(QString(), "scissors", Theme::color(Theme::rose), true, [this] { requestShred(); });
            trailing_->layout()->addWidget(shred_);
            shred_->show();
        }
    }
    refreshShredButton();
    strip_->setVisible(running_);
    // Cleared when idle, so the next run does not open with the last run's message.
    if (!running_) stripText_->clear();
    pages_->setCurrentWidget(entries_.empty() ? dropZone_ : listPage_);
    rebuildRows();
}

void ShredderView::refreshShredButton() {
    if (!shred_) return;
    // The list's button: it counts the list, and a press with nothing ticked
    // says so rather than doing nothing in silence. The confirmation counts
    // and names what goes.
    shred_->setText(shredTitle(entries_.size()));
    // Disabled only while running; with nothing ticked it stays enabled, and a press then shows
    // the "Nothing is selected." banner.
    shred_->setEnabled(!running_);
    shred_->updateGeometry();
}

void ShredderView::rebuildRows() {
    // Every row is rebuilt from entries_; each old widget is hidden at once and deleted later, so
    // no widget is destroyed while it may still be handling an event.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("shredderRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 8, 14, 8);
        line->setSpacing(12);
        const Uuid id = entry.item.id;
        // The binding looks the tick up by id each time instead of holding the entry, whose place
        // in entries_ moves as entries are added and erased.
        BoolBinding ticked{[this, id] {
                               for (const Entry& e : entries_)
                                   if (e.item.id == id) return e.item.isSelected;
                               return false;
                           },
                           [this, id](bool on) { setSelected(id, on); }};
        const QString name = qs(entry.item.name);
        line->addWidget(new Checkbox(std::move(ticked), Theme::color(Theme::rose), false, false,
                                     name + QStringLiteral(", ") + sizeText(entry)));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* nameLabel = new TextLabel(name, Fonts::text(12), Theme::primary());
        nameLabel->setElide(Qt::ElideRight);
        auto* detail = new TextLabel(qs(entry.item.detail), Fonts::text(10), Theme::tertiary());
        detail->setElide(Qt::ElideMiddle);
        texts->addWidget(nameLabel);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* size = new TextLabel(sizeText(entry), Fonts::text(11.5), Theme::secondary());
        size->setObjectName(QStringLiteral("size"));
        line->addWidget(size);
        rows_->addWidget(row);
        row->show();
        // Dividers go only between rows: n rows get n − 1 dividers.
        if (i + 1 < entries_.size()) {
            // Inset past the checkbox.
            auto* divider = new Divider(0.3, 42);
            rows_->addWidget(divider);
            divider->show();
        }
    }
}

void ShredderView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags carrying URLs are accepted, so anything else shows no drop cursor.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ShredderView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ShredderView::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> urls;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) urls.emplace_back(url.toLocalFile().toStdString());
    // The drop counts as taken even when nothing in it was a file.
    event->acceptProposedAction();
    // append() skips empty, relative and already listed paths, so an empty or repeated drop
    // changes nothing.
    append(urls);
}
