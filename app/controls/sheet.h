#pragma once
// A sheet: a panel over its window that holds the window until it is
// dismissed (the review before cleaning, the cleanup summary). Assistive
// technology meets it as a modal dialog named by its accessible name; the
// window it is presented in makes what lies behind it inert.
#include <QWidget>

class Sheet : public QWidget {
    Q_OBJECT
public:
    explicit Sheet(QWidget* parent = nullptr);
};
