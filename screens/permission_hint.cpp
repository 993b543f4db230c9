/*
 * Builds and paints the hint card, and keeps a scan's "incomplete" card in step with its errors.
 * The constructor lays out the icon, a wrapping label and a link button whose click runs the given
 * action or, when there is none, opens the Full Disk Access link through the services. paintEvent
 * fills a rounded card with a faded tint and strokes its border. incompleteText turns a report's
 * errors into one sentence without repeats, and showIncomplete uses it to drop, replace or add the
 * card through a pointer the caller holds.
 */
#include "screens/permission_hint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/controls/fonts.h"
#include "app/controls/link_button.h"
#include "app/controls/symbol_view.h"
#include "app/controls/system_services.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"

PermissionHint::PermissionHint(const QString& text, const QString& actionTitle, std::function<void()> action,
                               const QColor& tint, Symbol icon, SystemServices& services, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint) {
    setObjectName(QStringLiteral("PermissionHint"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 9, 13, 9);
    row->setSpacing(9);
    // The icon, the sentence and the button all use the 11.5 size, so the row lines up on one
    // height.
    row->addWidget(new SymbolView(icon, 11.5, tint), 0, Qt::AlignVCenter);
    auto* label = new TextLabel(text, Fonts::text(11.5), Theme::secondary());
    label->setObjectName(QStringLiteral("hintText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    button_ = new LinkButton(actionTitle, 11.5);
    button_->setObjectName(QStringLiteral("hintAction"));
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // An empty title hides the button but still creates it, so button() is never null.
    button_->setVisible(!actionTitle.isEmpty());
    // services is captured by reference, so the SystemServices object must outlive the card; the
    // action is moved into the lambda and checked on each click.
    connect(button_, &QAbstractButton::clicked, this, [action = std::move(action), &services] {
        if (action)
            action();
        else
            services.openURL(SystemLinks::kFullDiskAccess);
    });
}

void PermissionHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The border is stroked inside the card's edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    p.fillPath(shape, Theme::faded(tint_, 0.11));
    p.setPen(QPen(Theme::faded(tint_, 0.28), 1));
    p.drawPath(shape);
}

std::optional<QString> PermissionHint::incompleteText(const std::vector<std::string>& errors) {
    if (errors.empty()) return std::nullopt;
    // The Smart Scan gathers each part's errors, and a place several parts
    // read (a share that stopped answering) fails in each: said once, where
    // it first failed.
    QStringList lines;
    for (const std::string& error : errors) {
        const QString line = QString::fromStdString(error);
        // The first occurrence of each line is kept in its place: errors "A", "B", "A" give
        // "Incomplete: A · B".
        if (!lines.contains(line)) lines << line;
    }
    return QStringLiteral("Incomplete: ") + lines.join(QStringLiteral(" \u00b7 "));
}

void PermissionHint::showIncomplete(PermissionHint*& card, const std::vector<std::string>& errors, bool scanning,
                                    QWidget* box, SystemServices& services) {
    // While a scan runs the text is empty on purpose, so any card from the last scan is removed
    // until results are in.
    const std::optional<QString> text = scanning ? std::nullopt : incompleteText(errors);
    // A card whose text changed is thrown away and rebuilt rather than relabelled; it is hidden at
    // once and deleted later, and the caller's pointer is reset so the next step can make a new
    // one.
    if (card && (!text || card->text() != *text)) {
        card->hide();
        card->deleteLater();
        card = nullptr;
    }
    // The new card has an empty title and so no button; box must already have a layout, as the
    // card is placed straight into it.
    if (text && !card) {
        card = new PermissionHint(*text, QString(), nullptr, Theme::color(Theme::amber),
                                  "exclamationmark.triangle.fill", services);
        card->setObjectName(QStringLiteral("incomplete"));
        box->layout()->addWidget(card);
        card->show();
    }
}
