#pragma once

#include "Conexao.h"
#include "UModelo.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

// The search of the template windows, into `modelo` and its grid `grade`: the login's
// templates with the code equal to `texto` (or, with `codigoContem`, whose code holds it),
// or whose title or text holds it (`comoTexto` Contem) or begins with it (Comeca), ordered
// by it. A code that is no whole number finds nothing. A negative `filtro` lists every
// template of the login. Errors are thrown.
void pesquisarMensagens(QSqlQueryModel &modelo, QTableView *grade, int filtro, const QString &texto,
                        bool codigoContem, Conexao::Like comoTexto = Conexao::Like::Contem);

// Base of the template pick lists, caption "Pesquisar Mensagens": the login's templates,
// searched by code, title or text (the text as a bound value; "%" and "_" typed are literal).
// A double click or Enter on a row puts its text into `memo` and its code into `codigo` (the
// fields of the window that opened the list) and closes the list; "Sai&r" closes it without a
// choice.
//
// Controls: Label1 ("Escolha um dos Filtros:"), edtLocaliza (upper case), rdgFiltro (items
// rdgFiltro0 "Código", rdgFiltro1 "Título", rdgFiltro2 "Mensagem"), btnPesquisar, btnSair,
// DBGrid1 (columns "Código", "Título", "Mensagem").
class TfrmPesquisaMensagemBase : public TfrmModelo
{
    Q_OBJECT
public:
    enum Filtro { FiltroCodigo = 0, FiltroTitulo = 1, FiltroMensagem = 2 };

    QLabel *Label1 = nullptr;
    QLineEdit *edtLocaliza = nullptr;
    QGroupBox *rdgFiltro = nullptr;
    QPushButton *btnPesquisar = nullptr;
    QPushButton *btnSair = nullptr;
    QTableView *DBGrid1 = nullptr;

    // Selects a filter item; like a click on it, this runs the search.
    void escolherFiltro(Filtro filtro);

protected:
    // How the "Código" filter reads the search text: the code equal to it, or every code
    // whose digits contain it.
    enum class BuscaPorCodigo { Igual, Contem };
    struct Forma
    {
        QString legendaFiltro;   // caption of the filter group
        QStringList itensFiltro; // its three items
        // Selected (and searched) when first shown; none: no item selected, every template of
        // the login listed.
        std::optional<Filtro> filtroInicial;
        BuscaPorCodigo codigo;
        Conexao::Like comoTexto = Conexao::Like::Contem; // how title and text match
        bool pesquisarAoDigitar = false;                 // each change of the search text searches
    };

    TfrmPesquisaMensagemBase(QWidget *dono, QLineEdit *codigo, QPlainTextEdit *memo, const Forma &forma);

    void showEvent(QShowEvent *evento) override;

private:
    void Pesquisar();
    void escolher(const QModelIndex &indice);

    Forma m_forma;
    QPointer<QLineEdit> m_codigo;
    QPointer<QPlainTextEdit> m_memo;
    QButtonGroup *m_filtros = nullptr;
    QSqlQueryModel *qryPesquisa = nullptr;
    bool m_primeiraVez = true;
};
