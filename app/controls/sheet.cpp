/*
 * Constructs the sheet as a plain widget under its parent.
 */
#include "app/controls/sheet.h"

Sheet::Sheet(QWidget* parent) : QWidget(parent) {}
