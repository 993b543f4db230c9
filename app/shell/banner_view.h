#pragma once
// The window's transient message: a capsule with the symbol of its kind (a
// green tick for something done, a blue note for a notice that did nothing, a
// rose triangle for an error), the text, and a button that dismisses whatever
// banner is current. The state
// clears each banner 4.5 seconds after it was raised unless another replaced
// it; this view only shows it.
#include <QWidget>

#include "app/controls/symbols.h"
#include "app/state/app_state.h"

class QAbstractButton;
class TextLabel;
class SymbolView;

class BannerView : public QWidget {
    Q_OBJECT
public:
    BannerView(AppState& state, const AppState::Banner& banner, QWidget* parent = nullptr);

    const AppState::Banner& banner() const { return banner_; }
    QAbstractButton* dismissButton() const { return dismiss_; }
    QString text() const;

    // The symbol of a kind of banner, its colour, and what assistive
    // technology hears for it.
    static Symbol mark(AppState::Banner::Kind kind);
    static const Theme::Colour& markColour(AppState::Banner::Kind kind);
    static QString markName(AppState::Banner::Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& state_;
    AppState::Banner banner_;
    QAbstractButton* dismiss_;
    TextLabel* text_;
};
