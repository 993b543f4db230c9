// The coverage card: its header's counts and the status line of each place.
#include <QTest>

#include "app/controls/coverage_list.h"
#include "support/window/window_test.h"

namespace {

// The id, the label and the path are all built from label, so entries with different labels differ
// in all three.
CoverageEntry entry(CoverageEntry::Status status, int items = 0, std::string label = "User Caches") {
    return {"c|" + label, label, "/x/" + label, status, items};
}

using S = CoverageEntry::Status;

}  // namespace

class CoverageListTest : public WindowTest {};

// Only checked entries count toward the first figure, and every entry counts toward the second.
// The second figure takes the singular "location" only when it is 1. In the last row, five entries
// with one checked and two unreadable give "Checked 1 of 5 locations" and "· 2 unreadable". With
// no unreadable entries, that part is empty.
TEST_F(CoverageListTest, HeaderCountsCheckedAndUnreadablePlaces) {
    struct Row {
        std::vector<CoverageEntry> entries;
        const char* checked;
        const char* unreadable;
    } rows[] = {
        {{}, "Checked 0 of 0 locations", ""},
        {{entry(S::checked)}, "Checked 1 of 1 location", ""},
        {{entry(S::unreadable)}, "Checked 0 of 1 location", "\u00B7 1 unreadable"},
        {{entry(S::checked, 3), entry(S::missing), entry(S::unreadable), entry(S::ignored), entry(S::unreadable)},
         "Checked 1 of 5 locations", "\u00B7 2 unreadable"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CoverageText::checked(row.entries).toStdString(), row.checked);
        EXPECT_EQ(CoverageText::unreadable(row.entries).toStdString(), row.unreadable);
    }
}

// Only a checked entry shows its item count, and it does so even when the count is 0.
TEST_F(CoverageListTest, EachStatusHasItsLine) {
    EXPECT_EQ(CoverageText::status(entry(S::checked, 0)).toStdString(), "checked \u00B7 0");
    EXPECT_EQ(CoverageText::status(entry(S::checked, 12)).toStdString(), "checked \u00B7 12");
    EXPECT_EQ(CoverageText::status(entry(S::missing)), "not present");
    EXPECT_EQ(CoverageText::status(entry(S::unreadable)), "cannot read");
    EXPECT_EQ(CoverageText::status(entry(S::ignored)), "ignored");
    EXPECT_EQ(CoverageText::status(entry(S::linked)), "a link, not followed");
}

TEST_F(CoverageListTest, HeaderOpensAndClosesTheList) {
    CoverageList list({entry(S::checked, 2, "A"), entry(S::missing, 0, "B"), entry(S::unreadable, 0, "C")});
    EXPECT_FALSE(list.isExpanded());
    // The list is rendered at least 400 pixels wide, so the open and closed heights can be
    // compared.
    const int closed = render(list, QSize(400, 0).expandedTo(list.sizeHint())).height();
    QTest::mouseClick(list.headerButton(), Qt::LeftButton, {}, list.headerButton()->rect().center());
    EXPECT_TRUE(list.isExpanded());
    const int open = render(list, QSize(400, list.sizeHint().height())).height();
    EXPECT_GT(open, closed);
    QTest::mouseClick(list.headerButton(), Qt::LeftButton, {}, list.headerButton()->rect().center());
    EXPECT_FALSE(list.isExpanded());
    // What a reader hears: the counts, the unreadable too, and the places
    // painted one per line, each with its status.
    EXPECT_EQ(list.headerButton()->accessibleName(), "Checked 1 of 3 locations, 1 unreadable");
    EXPECT_EQ(list.rows()->accessibleName(), "A, checked, 2. B, not present. C, cannot read");
    // Replacing the entries refreshes both names. With nothing unreadable, the unreadable part
    // drops out of the header.
    list.setEntries({entry(S::checked, 5, "D")});
    EXPECT_EQ(list.headerButton()->accessibleName(), "Checked 1 of 1 location");
    EXPECT_EQ(list.rows()->accessibleName(), "D, checked, 5");
}
