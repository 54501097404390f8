#pragma once

#include <QLineEdit>
#include <QString>

// A text typed through a mask whose literal characters are kept with the digits: a CPF
// "999.999.999-99", a CNPJ "99.999.999/9999-99", a CEP "99.999-999", a date "99/99/9999" (a
// phone number is a CampoTelefone, whose mask follows the digits typed). The mask can be
// switched (CPF or CNPJ in one field); the digits typed so far are kept in order.
//
// The value is always the whole masked form, a blank in each position not typed (text() of a
// masked line edit would drop the blanks); it is also the value a QDataWidgetMapper reads and
// writes (user property "valor").
class CampoMascarado : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString valor READ valor WRITE setValor USER true)
public:
    // Masks in Qt's letters: '9' a required digit, '0' an optional one.
    static const QString MascaraCpf;
    static const QString MascaraCnpj;
    static const QString MascaraCep;
    static const QString MascaraData;

    explicit CampoMascarado(const QString &mascara, QWidget *pai = nullptr);

    QString mascara() const { return m_mascara; }
    void setMascara(const QString &mascara);

    virtual QString valor() const;
    // A value in this mask's form is taken as it is; any other text gives its digits, filled
    // from the first position.
    virtual void setValor(const QString &texto);

    // The value with no blank: everything the mask asks for was typed.
    virtual bool preenchido() const;
    // The untouched field: no position typed.
    virtual bool vazio() const;

protected:
    // Typing goes on from the first position not typed yet: a caret put anywhere in the
    // untyped tail of the field (all of an empty one) stands at its beginning.
    void keyPressEvent(QKeyEvent *evento) override;
    void mousePressEvent(QMouseEvent *evento) override;

private:
    void aoFimDoDigitado();

    QString m_mascara;
};
