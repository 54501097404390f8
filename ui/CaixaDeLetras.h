#pragma once

class QLineEdit;
class QString;

// The case a text input keeps what the operator types in.
enum class Caixa { Livre, Alta, Baixa };

// `texto` in `caixa`, letter by letter. A letter whose other case Windows-1252 lacks (µ has no
// capital there) stays as it is, so the result holds only what the text already could.
QString emCaixa(const QString &texto, Caixa caixa);

// Makes the line edit turn what the operator types into `caixa`, the cursor staying where it
// was. Only typing is converted: a text the program puts in is shown as it is.
// The conversion runs on textEdited, after which the line edit still raises textChanged with
// the text as it was before: read text(), not that signal's argument.
void converterCaixa(QLineEdit *campo, Caixa caixa);
