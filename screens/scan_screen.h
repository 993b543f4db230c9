#pragma once
// What the screens that scan one module share: when a screen counts as
// scanning (the progress runs and the active scan is its module), the header's
// running state (a small spinner, the progress message and Stop), the
// placeholder shown while a first scan runs, and the byte sum that decides
// whether an action button is shown at all (from 1 byte on; below it the
// button is absent, not disabled).
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/shell/screen_catalog.h"
#include "app/state/app_state.h"

class SecondaryButton;
class TextLabel;

namespace ScanScreen {

// The sum of the selected items' sizes over every category.
int64_t selectedBytes(const ScanReport& report);
// Text the engine and the module table hold, as the widgets take it.
QString text(std::string_view utf8);

}  // namespace ScanScreen

// The header's controls while the screen's module scans: a small spinner, the
// progress message of the module's action (one line, at most 200 points,
// right-aligned) and Stop, which stops that action (a stopped scan still
// stores what it found; a removal finishes the item under way). Stop is
// disabled while only an action it never cuts runs (a thinning).
class ScanStatus : public QWidget {
    Q_OBJECT
public:
    ScanStatus(AppState& state, ModuleID module, QWidget* parent = nullptr);
    QString message() const;
    SecondaryButton* stopButton() const { return stop_; }

private:
    TextLabel* message_;
    SecondaryButton* stop_;
};

// The content while a scan runs and nothing is listed yet: a large spinner
// over the progress message of the module's action, centred, 60 points above
// and below.
class ScanningPlaceholder : public QWidget {
    Q_OBJECT
public:
    ScanningPlaceholder(AppState& state, ModuleID module, QWidget* parent = nullptr);
    QString message() const;

private:
    TextLabel* message_;
};

class QHBoxLayout;
class QVBoxLayout;
class ResultsList;

// The frame of a screen that scans one module and lists its report: the
// module header with the screen's controls at its right end (the scan status
// while the module scans, the screen's buttons otherwise), notes under the
// header, then the content: the result list when the report has a category,
// the scanning placeholder while the module scans, else the screen's empty
// column. It redraws on every change of the progress, the active scan and the
// module's report.
//
// When the module's scan or removal ends, the header's buttons take the place
// of Stop, and Remove stands where Stop stood: a click meant for Stop that
// lands as the work ends would remove what nobody chose. So a button that
// removes takes no press, by mouse or key, for a moment after the swap
// (kHoldOff, as systems hold a destructive button that appears under the
// pointer); it shows disabled meanwhile, and says so to assistive technology.
class ModuleScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHoldOff{750};

    ~ModuleScreen() override;

    ModuleID module() const { return module_; }
    bool isScanning() const;

    ScanStatus* scanStatus() const { return status_; }
    ResultsList* results() const { return results_; }
    ScanningPlaceholder* placeholder() const { return placeholder_; }
    // The content shown when nothing is listed and no scan runs.
    QWidget* emptyColumn() const { return empty_; }

protected:
    ModuleScreen(const ScreenContext& context, ModuleID module, QWidget* parent);

    // A header control, after those added before; hidden while the module
    // scans. removes: a press removes (Remove), so it is held off after Stop.
    void addHeaderControl(QWidget* control, bool removes = false);
    // A note under the header (and the notes before it), padded 22 at the
    // sides and bottom below.
    void addNote(QWidget* note, int bottom);
    QVBoxLayout* emptyLayout() const { return emptyLayout_; }
    // What the screen adds to the redraw: its buttons' texts and visibility
    // (shown only while idle), its notes and its empty column.
    virtual void present(const ScanReport& report, bool scanning) = 0;
    // Starts the frame's redraw; the constructor of the screen calls it last.
    void refresh();

    const ScreenContext& context_;
    AppState& state_;

private:
    // The swap after the module's work: the buttons that remove take no press
    // until kHoldOff has passed (a later swap holds them off afresh).
    void holdOff();

    ModuleID module_;
    QHBoxLayout* controls_;
    QVBoxLayout* notes_;
    std::vector<QWidget*> idleControls_;
    std::vector<QWidget*> removing_;
    bool wasScanning_ = false;
    uint64_t holdOffs_ = 0;
    Lifeline lifeline_;
    ScanStatus* status_;
    ResultsList* results_;
    ScanningPlaceholder* placeholder_;
    QWidget* empty_;
    QVBoxLayout* emptyLayout_;
};
