#pragma once

#include <QLineEdit>

// The data-aware edit: a line edit that a QDataWidgetMapper binds to a column of the
// window's model (through its "text" property). It is its own class so that the windows
// and the form base can tell a bound edit from a plain one.
class TDBEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};
