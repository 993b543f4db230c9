/*
 * Builds one banner's widget: a row holding the symbol for the banner's kind, its text and a
 * dismiss button, drawn as a capsule with a drop shadow. The dismiss button asks the state to
 * clear whichever banner is current, not necessarily this one. The three static lookups map a kind
 * to its symbol, colour and spoken name; each falls back to the notice's value for a kind the
 * switch does not name. The size policy is fixed with height for width, so a stage that gives the
 * banner less width than it asks for gets a taller banner back.
 */
#include "app/shell/banner_view.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>

#include "app/controls/fonts.h"
#include "app/controls/icon_button.h"
#include "app/controls/painters.h"
#include "app/controls/symbol_view.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "app/shell/shell_accessibility.h"

Symbol BannerView::mark(AppState::Banner::Kind kind) {
    switch (kind) {
        case AppState::Banner::Kind::success: return Symbol("checkmark.circle.fill");
        case AppState::Banner::Kind::notice: return Symbol("info.circle.fill");
        case AppState::Banner::Kind::error: return Symbol("exclamationmark.triangle.fill");
    }
    // Reached only for a value outside the three named kinds, since each case returns; like the
    // two lookups below, it falls back to the notice's value.
    return Symbol("info.circle.fill");
}

const Theme::Colour& BannerView::markColour(AppState::Banner::Kind kind) {
    switch (kind) {
        case AppState::Banner::Kind::success: return Theme::green;
        case AppState::Banner::Kind::notice: return Theme::accent;
        case AppState::Banner::Kind::error: return Theme::rose;
    }
    return Theme::accent;
}

QString BannerView::markName(AppState::Banner::Kind kind) {
    switch (kind) {
        case AppState::Banner::Kind::success: return QStringLiteral("Done");
        case AppState::Banner::Kind::notice: return QStringLiteral("Notice");
        case AppState::Banner::Kind::error: return QStringLiteral("Error");
    }
    return QStringLiteral("Notice");
}

BannerView::BannerView(AppState& state, const AppState::Banner& banner, QWidget* parent)
    : QWidget(parent), state_(state), banner_(banner) {
    setObjectName(QStringLiteral("BannerView"));
    ShellAccessibility::install();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    auto* symbol = new SymbolView(mark(banner.kind), 13, Theme::color(markColour(banner.kind)));
    symbol->setAccessibleName(markName(banner.kind));
    row->addWidget(symbol);
    text_ = new TextLabel(QString::fromStdString(banner.text), Fonts::text(12.5, QFont::Medium), Theme::primary());
    text_->setObjectName(QStringLiteral("bannerText"));
    // A tool's first line can be long: up to three lines, then cut, the
    // whole of it in the tooltip.
    text_->setLineLimit(3);
    row->addWidget(text_, 1);
    dismiss_ = new IconButton("xmark", 10, 16, Theme::secondary(), QStringLiteral("Dismiss notification"));
    dismiss_->setObjectName(QStringLiteral("dismissBanner"));
    row->addWidget(dismiss_);
    // Whatever banner is current when it is pressed goes.
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { state_.dismissBanner(); });

    // This shadow is the widget's only graphics effect; the banner stage copies its colour, blur
    // and offset into the fading effect that replaces it.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.12f));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With height for width, a banner narrowed to the room left wraps its text, and restingPlace
    // reads the taller height from heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A notification: read out as it shows.
    setAccessibleName(text_->text());
}

QString BannerView::text() const { return text_->text(); }

void BannerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QPainterPath capsule;
    // A corner radius of half the height makes each end a semicircle; a 40-high banner gets radius
    // 20.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    // The window background goes down first and the material over it, so nothing behind the
    // capsule shows through the fill.
    p.fillPath(capsule, Theme::windowBackground());
    p.fillPath(capsule, Theme::material());
    QPainterPath border;
    // Inset by half a pixel so the 1-wide stroke is centred on whole pixels and stays inside the
    // widget instead of being cut at its edge.
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    border.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    p.setPen(QPen(Theme::primary(0.08), 1));
    p.drawPath(border);
}
