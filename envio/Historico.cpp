#include "Historico.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "ErroDespacho.h"
#include "Esquema.h"
#include "ModemSMS.h"
#include "RegrasTexto.h"
#include "Relogio.h"
#include "Respostas.h"
#include "Sessao.h"
#include "Windows1252.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QTimeZone>
#include <QVariant>
#include <QMap>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <deque>
#include <utility>

namespace Historico {

namespace {

using ModemSMSRespostas::TRelatorioEntrega;

const QString kFormatoHora = QStringLiteral("HH:mm:ss");
const QString kSituacaoAndamento = QStringLiteral("A");
const QString kSituacaoInterrompido = QStringLiteral("I");
const QString kSituacaoConcluido = QStringLiteral("C");

// A connection's name as the callers give it (empty: the program's).
QString nomeDa(const QString &conexao)
{
    return conexao.isEmpty() ? Conexao::Nome : conexao;
}

// The words of the states, in the order of EstadoItem.
const std::array<QString, 9> &textosDosEstados()
{
    static const std::array<QString, 9> textos = {
        QStringLiteral("Pendente"), QStringLiteral("Enviando"),     QStringLiteral("Enviado"),
        QStringLiteral("Falhou"),   QStringLiteral("Na fila"),      QStringLiteral("Entregue"),
        QStringLiteral("Não entregue"), QStringLiteral("Não enviado"), QStringLiteral("Incerto")};
    return textos;
}

// The moves an item may make: each state and the states it may take next.
//  - a lot's item goes "Enviando" only when it is the SMS in hand; the modem's answer decides
//    it, a lot that ends first leaves it "Não enviado", a program that stops "Incerto";
//  - a resume takes back the items never handed over, and the uncertain ones the operator
//    chose to send;
//  - a report turns an SMS that went (or may have gone) into "Entregue" or "Não entregue",
//    and a later report of the same SMS takes the place of an earlier one;
//  - a queued item whose scheduled lot was cancelled was never sent;
//  - "Falhou" is final: a resend is a new item.
const QHash<EstadoItem, QList<EstadoItem>> &movimentos()
{
    using E = EstadoItem;
    static const QHash<E, QList<E>> tabela = {
        {E::Pendente, {E::Enviando, E::NaoEnviado}},
        {E::Enviando, {E::Enviado, E::Falhou, E::Incerto, E::NaoEnviado}},
        {E::NaoEnviado, {E::Pendente}},
        {E::Incerto, {E::Pendente, E::Entregue, E::NaoEntregue}},
        {E::NaFila, {E::Enviado, E::Falhou, E::Incerto, E::Entregue, E::NaoEntregue, E::NaoEnviado}},
        {E::Enviado, {E::Entregue, E::NaoEntregue}},
        {E::Entregue, {E::NaoEntregue}},
        {E::NaoEntregue, {E::Entregue}},
        {E::Falhou, {}},
    };
    return tabela;
}

// MudarEstados on the program's connection.
int mudar(const QList<Mudanca> &mudancas)
{
    return MudarEstados(mudancas);
}

QString horaAgora()
{
    return Relogio::agora().time().toString(kFormatoHora);
}

// codfunc is a number; a session without a numeric user code leaves it NULL rather than
// having the server turn the text into 0 or refuse it.
QVariant codigoFuncionario()
{
    bool numero = false;
    const int codigo = sessao().CodUsuarioLogado.trimmed().toInt(&numero);
    return numero ? QVariant(codigo) : QVariant(QMetaType::fromType<int>());
}

// The header of a sending whose text is already without accents.
int registrarCabecalho(const QString &textoSemAcentos, int qtd, const QString &conexao = Conexao::Nome)
{
    const QDateTime agora = Relogio::agora();
    QSqlQuery qry = Conexao::consulta(
        conexao,
        QStringLiteral("INSERT INTO cadhistoricomensagem (mensagem, data, hora, codfunc, qtd, usuario) "
                       "VALUES (?, ?, ?, ?, ?, ?)"),
        {textoSemAcentos, agora.date().toString(QStringLiteral("yyyyMMdd")), agora.time().toString(kFormatoHora),
         codigoFuncionario(), qtd, sessao().UsuarioLogado},
        Conexao::Tipo::Escrita);
    // The key of this insert on this connection: another workstation inserting at the same
    // moment cannot hand us its key.
    bool ok = false;
    const int chave = qry.lastInsertId().toInt(&ok);
    if (!ok || chave <= 0)
        throw Despacho::ErroDespacho(QStringLiteral("O banco de dados não informou o código do histórico gravado."));
    return chave;
}

// Runs `inicio` ("INSERT ... VALUES ") with `linhas` (each a row's values as SQL text, escaped
// by Conexao::literal), as many rows a statement as a quarter of the server's packet limit
// holds. Thousands of bound values per statement cost the client and the server far more than
// their text; plain multi-row statements run on every MySQL and MariaDB.
void inserirEmBlocos(const QString &inicio, const QStringList &linhas, const QString &conexao)
{
    QSqlQuery qry = Conexao::consulta(conexao, QStringLiteral("SELECT @@max_allowed_packet"), {},
                                      Conexao::Tipo::Leitura);
    // UTF-8 takes up to three bytes for a character of the text.
    const qlonglong maximo = std::max<qlonglong>(qry.next() ? qry.value(0).toLongLong() / 12 : 0, 1024);
    qry.finish();
    for (qsizetype primeira = 0; primeira < linhas.size();) {
        QString sql = inicio;
        qsizetype i = primeira;
        for (; i < linhas.size() && (i == primeira || sql.size() + linhas.at(i).size() < maximo); ++i) {
            if (i > primeira)
                sql += QLatin1Char(',');
            sql += linhas.at(i);
        }
        Conexao::executarTexto(qry, sql);
        primeira = i;
    }
}

QString literal(const QVariant &valor, const QString &conexao = Conexao::Nome)
{
    return Conexao::literal(valor, conexao);
}

// The items of inserirItens in multi-row statements.
void inserirItensEmComandos(int cabecalho, const QStringList &textos, const QStringList &telefones,
                            EstadoItem estado, bool semAcentos, const QString &conexao)
{
    const QString inicioDaLinha = QLatin1Char('(') + QString::number(cabecalho) + QLatin1Char(',');
    const QString fimDaLinha =
        QLatin1Char(',') + literal(horaAgora(), conexao) + QLatin1Char(',') + literal(Texto(estado), conexao) +
        QLatin1Char(')');
    // A lot gives its items one text, or a file the same text on many lines: each text is
    // turned into its literal once for the run of items that share it.
    QString ultimo;
    QString textoLiteral;
    QStringList linhas;
    linhas.reserve(telefones.size());
    for (qsizetype i = 0; i < telefones.size(); ++i) {
        const QString &texto = textos.size() == 1 ? textos.at(0) : textos.at(i);
        if (i == 0 || texto != ultimo) {
            ultimo = texto;
            textoLiteral = literal(semAcentos ? texto : RegrasTexto::RetiraAcentuacao(texto), conexao);
        }
        linhas << inicioDaLinha + textoLiteral + QLatin1Char(',') + literal(telefones.at(i), conexao) + fimDaLinha;
    }
    // One statement keeps the order of its rows in their keys.
    inserirEmBlocos(QStringLiteral("INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, "
                                   "status) VALUES "),
                    linhas, conexao);
}

// The rows of inserirEnvios in multi-row statements.
void inserirEnviosEmComandos(const QList<int> &itens, const QStringList &numeros, const QList<qlonglong> &filas,
                             const QStringList &conteudos, const QString &conexao)
{
    QStringList linhas;
    linhas.reserve(itens.size());
    const QString nulo = QStringLiteral("NULL");
    for (qsizetype i = 0; i < itens.size(); ++i) {
        const qlonglong fila = i < filas.size() ? filas.at(i) : 0;
        const QString conteudo = fila > 0 && i < conteudos.size() ? conteudos.at(i) : QString();
        linhas << QLatin1Char('(') + QString::number(itens.at(i)) + QLatin1Char(',') + literal(numeros.at(i), conexao) +
                      QLatin1Char(',') + (fila > 0 ? QString::number(fila) : nulo) + QLatin1Char(',') +
                      literal(conteudo, conexao) + QLatin1Char(')');
    }
    inserirEmBlocos(
        QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, idfila, conteudofila) VALUES "),
        linhas, conexao);
}

// Writes the rows of `carga` into `tabela` (`colunas`) in one load (Conexao::carregar) where the
// server takes loads; true when every row went in as given. A load the server changed or
// skipped a row of (a value too wide, a duplicate key: warnings of LOAD DATA LOCAL, where an
// INSERT is refused) is undone by `desfazer`, which deletes what it wrote, and false returned:
// the rows then go in statements, which refuse what the load would have changed.
bool carregarLinhas(const QString &tabela, const QString &colunas, const Conexao::Carga &carga,
                    const std::function<void()> &desfazer, const QString &conexao)
{
    if (!Conexao::cargaPermitida(conexao))
        return false;
    QSqlQuery qry(Conexao::banco(conexao));
    const Conexao::ResultadoDaCarga r = Conexao::carregar(qry, tabela, colunas, carga);
    if (r.avisos == 0 && r.linhas == carga.linhas())
        return true;
    desfazer();
    return false;
}

// Writes one item per number under the header, all in `status`; returns their keys in order.
// `textos` holds each item's text, or a single text for all of them.
QList<int> inserirItens(int cabecalho, const QStringList &textos, const QStringList &telefones, EstadoItem estado,
                        bool semAcentos = false, const QString &conexao = Conexao::Nome)
{
    // A lot gives its items one text, or a file the same text on many lines: each text is
    // written once for the run of items that share it.
    const auto textoDe = [&](qsizetype i) -> const QString & {
        return textos.size() == 1 ? textos.at(0) : textos.at(i);
    };
    Conexao::Carga fim;
    fim.texto(horaAgora()).texto(Texto(estado));
    Conexao::Carga carga;
    carga.reservar(telefones.size() * (fim.dados().size() + textoDe(0).size() + 40));
    Conexao::Carga texto;
    for (qsizetype i = 0; i < telefones.size(); ++i) {
        if (i == 0 || textoDe(i) != textoDe(i - 1)) {
            texto = Conexao::Carga();
            texto.texto(semAcentos ? textoDe(i) : RegrasTexto::RetiraAcentuacao(textoDe(i)));
        }
        carga.numero(cabecalho).juntar(texto).texto(telefones.at(i)).juntar(fim);
        carga.fimDaLinha();
    }
    if (!carregarLinhas(QStringLiteral("cadhistoricomensagemitens"),
                        QStringLiteral("codmensagem, mensagem, telefone, hora, status"), carga, [&] {
                            Conexao::consulta(conexao,
                                              QStringLiteral("DELETE FROM cadhistoricomensagemitens WHERE "
                                                             "codmensagem = ?"),
                                              {cabecalho}, Conexao::Tipo::Escrita);
                        }, conexao))
        inserirItensEmComandos(cabecalho, textos, telefones, estado, semAcentos, conexao);
    // The header is new: its items are these, in the order of their keys.
    QSqlQuery qry = Conexao::consulta(
        conexao,
        QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemitens WHERE codmensagem = ? "
                       "ORDER BY codmensagemitem"),
        {cabecalho}, Conexao::Tipo::Leitura);
    QList<int> chaves;
    chaves.reserve(telefones.size());
    while (qry.next())
        chaves << qry.value(0).toInt();
    if (chaves.size() != telefones.size())
        throw Despacho::ErroDespacho(QStringLiteral("O banco de dados não gravou os itens do envio."));
    return chaves;
}

// The rows beside the items of the header: the digits of each, and its queue row when it has
// one (0: none) with the digest of its content where known (null: not yet).
void inserirEnvios(int cabecalho, const QList<int> &itens, const QStringList &numeros,
                   const QList<qlonglong> &filas = {}, const QStringList &conteudos = {},
                   const QString &conexao = Conexao::Nome)
{
    Conexao::Carga carga;
    carga.reservar(itens.size() * 64);
    for (qsizetype i = 0; i < itens.size(); ++i) {
        const qlonglong fila = i < filas.size() ? filas.at(i) : 0;
        carga.numero(itens.at(i)).texto(numeros.at(i));
        if (fila > 0)
            carga.numero(fila);
        else
            carga.nulo();
        carga.texto(fila > 0 && i < conteudos.size() ? conteudos.at(i) : QString());
        carga.fimDaLinha();
    }
    if (!carregarLinhas(QStringLiteral("cadhistoricomensagemenvio"),
                        QStringLiteral("codmensagemitem, numero, idfila, conteudofila"), carga, [&] {
                            Conexao::consulta(
                                conexao,
                                QStringLiteral("DELETE e FROM cadhistoricomensagemenvio e JOIN "
                                               "cadhistoricomensagemitens i ON i.codmensagemitem = "
                                               "e.codmensagemitem WHERE i.codmensagem = ?"),
                                {cabecalho}, Conexao::Tipo::Escrita);
                        }, conexao))
        inserirEnviosEmComandos(itens, numeros, filas, conteudos, conexao);
}

// The items of the header in one of `de`, in order.
QList<int> itensEm(int cabecalho, const QList<EstadoItem> &de)
{
    QVariantList valores{cabecalho};
    for (EstadoItem e : de)
        valores << Texto(e);
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemitens WHERE codmensagem = ? "
                       "AND status IN (") +
            Conexao::marcadores(de.size()) + QStringLiteral(") ORDER BY codmensagemitem"),
        valores, Conexao::Tipo::Leitura);
    QList<int> itens;
    while (qry.next())
        itens << qry.value(0).toInt();
    return itens;
}

QList<Mudanca> todasPara(const QList<int> &itens, EstadoItem para)
{
    QList<Mudanca> mudancas;
    mudancas.reserve(itens.size());
    for (int i : itens)
        mudancas.append({i, para, {}});
    return mudancas;
}

void situacaoDoLote(int cabecalho, const QString &situacao)
{
    Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("UPDATE cadhistoricomensagemlote SET situacao = ? WHERE codmensagem = ?"),
        {situacao, cabecalho}, Conexao::Tipo::Escrita);
}

// The reference kept beside the item: the last of its SMS, as the modem counts (0 to 255).
QVariant referenciaDe(const QString &referencias)
{
    const QList<int> todas = Referencias(referencias);
    return todas.isEmpty() ? QVariant(QMetaType::fromType<int>()) : QVariant(todas.last());
}

// The rows of the SMS of items that a route took (their references, in order), and how many
// SMS each item went as, on the connection named.
void gravarPartes(const QList<QPair<int, QList<int>>> &itens, const QString &conexao = Conexao::Nome)
{
    QVariantList valores, quantas, chaves;
    QStringList linhas;
    QString casos;
    for (const auto &[item, referencias] : itens) {
        for (qsizetype k = 0; k < referencias.size(); ++k) {
            linhas << QStringLiteral("(?, ?, ?)");
            valores << item << int(k + 1) << referencias.at(k);
        }
        casos += QStringLiteral(" WHEN ? THEN ?");
        quantas << item << int(std::max<qsizetype>(referencias.size(), 1));
        chaves << item;
    }
    if (chaves.isEmpty())
        return;
    if (!linhas.isEmpty())
        Conexao::consulta(
            conexao,
            QStringLiteral("INSERT INTO cadhistoricomensagemparte (codmensagemitem, parte, referencia) VALUES ") +
                linhas.join(QLatin1Char(',')) +
                QStringLiteral(" ON DUPLICATE KEY UPDATE referencia = VALUES(referencia), relatorioem = NULL, "
                               "statusrelatorio = NULL, situacao = NULL"),
            valores, Conexao::Tipo::Escrita);
    Conexao::consulta(conexao,
                      QStringLiteral("UPDATE cadhistoricomensagemenvio SET partes = CASE codmensagemitem") + casos +
                          QStringLiteral(" END WHERE codmensagemitem IN (") + Conexao::marcadores(chaves.size()) +
                          QLatin1Char(')'),
                      quantas + chaves, Conexao::Tipo::Escrita);
}

} // namespace

QString Texto(EstadoItem estado)
{
    return textosDosEstados().at(std::size_t(estado));
}

std::optional<EstadoItem> EstadoDoTexto(const QString &texto)
{
    const auto &textos = textosDosEstados();
    for (std::size_t i = 0; i < textos.size(); ++i)
        if (textos[i] == texto)
            return EstadoItem(i);
    return std::nullopt;
}

bool MovimentoPermitido(EstadoItem de, EstadoItem para)
{
    return movimentos().value(de).contains(para);
}

QList<EstadoItem> Origens(EstadoItem para)
{
    QList<EstadoItem> origens;
    for (std::size_t i = 0; i < textosDosEstados().size(); ++i)
        if (MovimentoPermitido(EstadoItem(i), para))
            origens << EstadoItem(i);
    return origens;
}

int MudarEstados(const QList<Mudanca> &mudancas, const QString &conexao)
{
    if (mudancas.isEmpty())
        return 0;
    const QString nome = conexao.isEmpty() ? Conexao::Nome : conexao;
    // One statement of escaped text: a lot runs one per SMS, and a prepared statement costs
    // the server two more exchanges. Keys are numbers; words and times are escaped.
    const auto lit = [&](const QString &texto) { return Conexao::literal(texto, nome); };
    QMap<int, QStringList> porEstado; // the keys of each new state
    const QString agora = horaAgora();
    QString casosStatus, casosHora;
    bool umaHora = true;
    const QString primeiraHora =
        mudancas.first().hora.isValid() ? mudancas.first().hora.toString(kFormatoHora) : agora;
    for (const Mudanca &m : mudancas) {
        const QString chave = QString::number(m.codItem);
        const QString hora = m.hora.isValid() ? m.hora.toString(kFormatoHora) : agora;
        umaHora = umaHora && hora == primeiraHora;
        porEstado[int(m.para)] << chave;
        casosStatus += QStringLiteral(" WHEN %1 THEN %2").arg(chave, lit(Texto(m.para)));
        casosHora += QStringLiteral(" WHEN %1 THEN %2").arg(chave, lit(hora));
    }
    // Each item moves only from a state that allows its move.
    QStringList condicoes;
    for (auto it = porEstado.cbegin(); it != porEstado.cend(); ++it) {
        QStringList origens;
        for (EstadoItem e : Origens(EstadoItem(it.key())))
            origens << lit(Texto(e));
        if (!origens.isEmpty())
            condicoes << QStringLiteral("(codmensagemitem IN (%1) AND status IN (%2))")
                             .arg(it->join(QLatin1Char(',')), origens.join(QLatin1Char(',')));
    }
    if (condicoes.isEmpty())
        return 0;
    const QString sql =
        QStringLiteral("UPDATE cadhistoricomensagemitens SET status = %1, hora = %2 WHERE %3")
            .arg(porEstado.size() == 1 ? lit(Texto(mudancas.first().para))
                                       : QStringLiteral("CASE codmensagemitem") + casosStatus + QStringLiteral(" END"),
                 umaHora ? lit(primeiraHora) : QStringLiteral("CASE codmensagemitem") + casosHora + QStringLiteral(" END"),
                 condicoes.join(QStringLiteral(" OR ")));
    QSqlQuery qry(Conexao::banco(nome));
    Conexao::executarTexto(qry, sql);
    return std::max(qry.numRowsAffected(), 0);
}

const QStringList &Estados()
{
    static const QStringList estados = [] {
        using E = EstadoItem;
        QStringList lista;
        for (E e : {E::Pendente, E::Enviando, E::NaFila, E::Enviado, E::Entregue, E::NaoEntregue, E::Incerto,
                    E::NaoEnviado, E::Falhou})
            lista << Texto(e);
        return lista;
    }();
    return estados;
}

int RegistrarCabecalho(const QString &texto, int qtd)
{
    return registrarCabecalho(RegrasTexto::RetiraAcentuacao(texto), qtd);
}

int RegistrarItem(std::optional<int> codCabecalho, const QString &texto, const QString &telefoneMascarado,
                  EstadoItem estado, bool preencherUsuario)
{
    const QVariant nulo{QMetaType::fromType<QString>()};
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("INSERT INTO cadhistoricomensagemitens "
                       "(codmensagem, mensagem, telefone, hora, status, CodUsuario, Usuario) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {codCabecalho ? QVariant(*codCabecalho) : QVariant(QMetaType::fromType<int>()),
         RegrasTexto::RetiraAcentuacao(texto), telefoneMascarado, horaAgora(), Texto(estado),
         preencherUsuario ? QVariant(sessao().CodUsuarioLogado) : nulo,
         preencherUsuario ? QVariant(sessao().UsuarioLogado) : nulo},
        Conexao::Tipo::Escrita);
    return qry.lastInsertId().toInt();
}

Lote AbrirLote(const QString &texto, const QList<Destinatario> &destinatarios)
{
    QStringList telefones;
    QStringList numeros;
    QStringList textos;
    for (const Destinatario &d : destinatarios) {
        telefones << d.telefone;
        numeros << d.numero;
        textos << (d.texto.isNull() ? texto : d.texto);
    }
    // One transaction: the lot's rows are made durable together, not statement by statement.
    Lote lote;
    Conexao::emTransacao([&] {
        lote = {};
        lote.cabecalho = RegistrarCabecalho(texto, int(destinatarios.size()));
        Conexao::consulta(
            Conexao::Nome,
            QStringLiteral("INSERT INTO cadhistoricomensagemlote (codmensagem, maquina, usuario, situacao) "
                           "VALUES (?, ?, ?, ?)"),
            {lote.cabecalho, sessao().NomeHostLocal, sessao().UsuarioLogado,
             destinatarios.isEmpty() ? kSituacaoConcluido : kSituacaoAndamento},
            Conexao::Tipo::Escrita);
        if (destinatarios.isEmpty())
            return;
        const QList<int> chaves = inserirItens(lote.cabecalho, textos, telefones, EstadoItem::Pendente);
        inserirEnvios(lote.cabecalho, chaves, numeros);
        // The text goes to the modem as it was given; the record keeps it without accents.
        for (qsizetype i = 0; i < chaves.size(); ++i)
            lote.itens.append({chaves.at(i), telefones.at(i), numeros.at(i), textos.at(i)});
    });
    return lote;
}

Lote RetomarLote(int cabecalho, bool comIncertos)
{
    // Taken in one statement: two workstations resuming the same sending cannot both get it.
    QSqlQuery tomada = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("UPDATE cadhistoricomensagemlote SET situacao = ?, maquina = ?, usuario = ? "
                       "WHERE codmensagem = ? AND situacao <> ?"),
        {kSituacaoAndamento, sessao().NomeHostLocal, sessao().UsuarioLogado, cabecalho, kSituacaoAndamento},
        Conexao::Tipo::Escrita);
    if (tomada.numRowsAffected() <= 0) {
        QSqlQuery existe = Conexao::consulta(
            Conexao::Nome,
            QStringLiteral("SELECT maquina FROM cadhistoricomensagemlote WHERE codmensagem = ?"), {cabecalho},
            Conexao::Tipo::Leitura);
        if (existe.next())
            throw Despacho::ErroDespacho(
                QStringLiteral("Este envio está em andamento na estação %1.").arg(existe.value(0).toString()));
        Conexao::consulta(
            Conexao::Nome,
            QStringLiteral("INSERT INTO cadhistoricomensagemlote (codmensagem, maquina, usuario, situacao) "
                           "VALUES (?, ?, ?, ?)"),
            {cabecalho, sessao().NomeHostLocal, sessao().UsuarioLogado, kSituacaoAndamento},
            Conexao::Tipo::Escrita);
    }
    QList<EstadoItem> voltam{EstadoItem::NaoEnviado};
    if (comIncertos)
        voltam << EstadoItem::Incerto;
    mudar(todasPara(itensEm(cabecalho, voltam), EstadoItem::Pendente));
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("SELECT i.codmensagemitem, i.telefone, i.mensagem, e.numero "
                       "FROM cadhistoricomensagemitens i LEFT JOIN cadhistoricomensagemenvio e "
                       "ON e.codmensagemitem = i.codmensagemitem "
                       "WHERE i.codmensagem = ? AND i.status = ? ORDER BY i.codmensagemitem"),
        {cabecalho, Texto(EstadoItem::Pendente)}, Conexao::Tipo::Leitura);
    Lote lote;
    lote.cabecalho = cabecalho;
    // A number that asked to receive nothing since stays out, its item "Não enviado".
    const Respostas::ListaDeSaida saida(sessao().UsuarioLogado);
    QList<int> deFora;
    while (qry.next()) {
        ItemLote item;
        item.codItem = qry.value(0).toInt();
        item.telefone = qry.value(1).toString();
        item.texto = qry.value(2).toString();
        item.numero = qry.value(3).toString();
        if (item.numero.isEmpty())
            item.numero = RegrasTexto::SomenteNumerosLote(item.telefone);
        if (saida.contem(item.telefone))
            deFora << item.codItem;
        else
            lote.itens.append(item);
    }
    mudar(todasPara(deFora, EstadoItem::NaoEnviado));
    lote.deFora = int(deFora.size());
    if (lote.itens.isEmpty()) {
        situacaoDoLote(cabecalho, kSituacaoConcluido);
        const QString fora = Respostas::TextoDosDeFora(lote.deFora);
        throw Despacho::ErroDespacho(QStringLiteral("Este envio não tem mensagens a retomar.") +
                                     (fora.isEmpty() ? QString() : QLatin1Char(' ') + fora));
    }
    return lote;
}

int Incertos(int cabecalho)
{
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("SELECT COUNT(*) FROM cadhistoricomensagemitens WHERE codmensagem = ? AND "
                       "status = ?"),
        {cabecalho, Texto(EstadoItem::Incerto)}, Conexao::Tipo::Leitura);
    return qry.next() ? qry.value(0).toInt() : 0;
}

namespace {

// An SMS of an item: the item and the part's number (from 1); item 0: none.
struct ParteDoItem
{
    int item = 0;
    int parte = 1;
};

// AplicarRelatorios, with the parts `conhecido` already knows (a lot knows what it has just
// sent; item 0: ask the database).
int aplicarRelatorios(const QList<Relatorio> &relatorios, const QString &conexao, int *semEnvio,
                      QList<RelatorioDaFila> *daFila,
                      const std::function<ParteDoItem(const Relatorio &)> &conhecido);

// Writes of a lot on a connection of their own, on a thread of their own, while the modem
// works: one job at a time, started by comecar and awaited by esperar. When that connection
// cannot be opened the jobs run on the program's connection as they are started.
class EscritorDoLote
{
public:
    // A job: its statements, on the connection named.
    using Trabalho = std::function<void(const QString &conexao)>;

    EscritorDoLote() : m_nome(QStringLiteral("historico-lote-%1").arg(++s_numero))
    {
        std::promise<QString> aberta;
        std::future<QString> resposta = aberta.get_future();
        // The connection is opened while this thread waits, so that the process's list of
        // connections only changes when no statement of this thread is running.
        m_linha = std::thread([this, cfg = configuracao(), aberta = std::move(aberta)]() mutable {
            executar(cfg, aberta);
        });
        const QString erro = resposta.get();
        m_aberta = erro.isEmpty();
        if (!m_aberta) {
            m_linha.join();
            qWarning().noquote() << QStringLiteral("O lote grava no histórico sem conexão própria: ") + erro;
        }
    }
    ~EscritorDoLote()
    {
        if (!m_linha.joinable())
            return;
        {
            const std::lock_guard trava(m_trava);
            m_fim = true;
        }
        m_sinal.notify_all();
        m_linha.join();
    }
    EscritorDoLote(const EscritorDoLote &) = delete;
    EscritorDoLote &operator=(const EscritorDoLote &) = delete;

    // True when the jobs run beside the program, on a connection of their own.
    bool proprio() const { return m_aberta; }

    // Starts `trabalho` (the job before it awaited).
    void comecar(Trabalho trabalho)
    {
        esperar();
        if (!m_aberta) {
            trabalho(Conexao::Nome);
            return;
        }
        {
            const std::lock_guard trava(m_trava);
            m_trabalho = std::move(trabalho);
            m_temTrabalho = true;
            m_pronto = false;
        }
        m_pendente = true;
        m_sinal.notify_all();
    }

    // True while the job started has not ended.
    bool ocupado()
    {
        if (!m_pendente)
            return false;
        const std::lock_guard trava(m_trava);
        return !m_pronto;
    }

    // Waits for the job started; its error, if any, is thrown here (once).
    void esperar()
    {
        if (!m_pendente)
            return;
        std::unique_lock trava(m_trava);
        m_sinal.wait(trava, [this] { return m_pronto; });
        m_pendente = false;
        if (m_erro)
            std::rethrow_exception(std::exchange(m_erro, nullptr));
    }

private:
    void executar(const Configuracao &cfg, std::promise<QString> &aberta)
    {
        QString erro;
        if (!Conexao::abrir(cfg, &erro, m_nome)) {
            aberta.set_value(erro.isEmpty() ? QStringLiteral("?") : erro);
            QSqlDatabase::removeDatabase(m_nome);
            return;
        }
        aberta.set_value(QString());
        std::unique_lock trava(m_trava);
        for (;;) {
            m_sinal.wait(trava, [this] { return m_fim || m_temTrabalho; });
            if (!m_temTrabalho)
                break;
            const Trabalho trabalho = std::exchange(m_trabalho, {});
            m_temTrabalho = false;
            trava.unlock();
            std::exception_ptr erroDaEscrita;
            try {
                trabalho(m_nome);
            } catch (...) {
                erroDaEscrita = std::current_exception();
            }
            trava.lock();
            m_erro = erroDaEscrita;
            m_pronto = true;
            m_sinal.notify_all();
        }
        trava.unlock();
        Conexao::banco(m_nome).close();
        QSqlDatabase::removeDatabase(m_nome);
    }

    static inline std::atomic<int> s_numero = 0;
    const QString m_nome;
    std::thread m_linha;
    bool m_aberta = false;
    bool m_pendente = false; // (this thread's) a job was started and not awaited
    std::mutex m_trava;
    std::condition_variable m_sinal;
    // Under m_trava:
    Trabalho m_trabalho;
    bool m_temTrabalho = false;
    bool m_pronto = false;
    bool m_fim = false;
    std::exception_ptr m_erro;
};

// What is kept beside an item once the modem decided it: the reference (or the reason) and
// the SMS it went as.
struct Desfecho
{
    int codItem;
    bool enviado;
    QString numero;
    QVariant referencia;
    QString motivo;
    QList<int> referencias; // of each SMS, in order
};

// An SMS a lot sent: whose part it is, the reports of its reference are matched against it.
struct Enviada
{
    int item;
    int parte;
    QString numero;
};
using EnviadasPorReferencia = QHash<int, QList<Enviada>>;

// Writes the outcomes beside the items, on the connection named: the route's record of each
// send (RegistrarEntrega's row) and its SMS.
void gravarDesfechos(const QString &conexao, const QList<Desfecho> &desfechos, const QString &rota)
{
    if (desfechos.isEmpty())
        return;
    QVariantList envios;
    for (const Desfecho &d : desfechos)
        envios << d.codItem << d.numero << d.referencia
               << (d.enviado ? QVariant(Relogio::agora()) : QVariant(QMetaType::fromType<QDateTime>()))
               << (d.enviado ? QVariant(rota) : QVariant(QMetaType::fromType<QString>()))
               << (d.motivo.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(d.motivo));
    QStringList linhas(desfechos.size(), QStringLiteral("(?, ?, ?, ?, ?, ?)"));
    Conexao::consulta(
        conexao,
        QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, referencia, enviadoem, "
                       "rota, motivo) VALUES ") +
            linhas.join(QLatin1Char(',')) +
            QStringLiteral(" ON DUPLICATE KEY UPDATE numero = VALUES(numero), referencia = VALUES(referencia), "
                           "enviadoem = VALUES(enviadoem), rota = VALUES(rota), motivo = VALUES(motivo)"),
        envios, Conexao::Tipo::Escrita);
    QList<QPair<int, QList<int>>> partes;
    for (const Desfecho &d : desfechos)
        if (d.enviado)
            partes.append({d.codItem, d.referencias});
    gravarPartes(partes, conexao);
}

// Applies the reports a lot read, on the connection named: the SMS of this lot are the most
// recent sends of their references.
void aplicarRelatoriosDoLote(const QString &conexao, const QList<Relatorio> &lidos,
                             const EnviadasPorReferencia &enviadas)
{
    if (lidos.isEmpty())
        return;
    aplicarRelatorios(lidos, conexao, nullptr, nullptr, [&enviadas](const Relatorio &r) {
        const auto it = enviadas.constFind(r.referencia % 256);
        if (it == enviadas.cend())
            return ParteDoItem{};
        for (auto e = it->crbegin(); e != it->crend(); ++e)
            if (r.numero.isEmpty() || ModemSMSRespostas::MesmoNumero(e->numero, r.numero))
                return ParteDoItem{e->item, e->parte};
        return ParteDoItem{};
    });
}

// The record of a lot as it runs. Before an SMS's text goes to the modem its item alone is
// "Enviando" in the database, and the outcome of the SMS before it is written in the same
// statement: a program that stops leaves at most the SMS in hand uncertain, and a resume never
// sends it again unasked. That write starts when the SMS's exchange begins and runs on a
// connection of its own (m_marcas) beside the commands before its text; the modem awaits it at
// the prompt (marcado). What is kept beside the items (the references, the route, the reasons)
// and the reports read meanwhile go on a third connection (m_escritorDeDesfechos), one
// transaction at a time, at most five times a second (so that little is left for the end),
// each report once the item's state it follows is written. What is left is written at the end
// in one transaction (gravar).
class RegistroDoLote
{
public:
    RegistroDoLote(const Lote &lote, QString rota) : m_lote(lote), m_rota(std::move(rota)) { m_desde.start(); }

    // Before item `i`'s exchange begins: its mark starts, with the states known.
    void antesDoEnvio(qsizetype i)
    {
        esperarMarca(true);
        m_estados.append({m_lote.itens.at(i).codItem, EstadoItem::Enviando, {}});
        m_decididosAte = i;
        m_emEscrita = std::exchange(m_estados, {});
        // The reports read so far follow the states this write carries.
        m_relatoriosNaMarca += std::exchange(m_relatorios, {});
        m_marcas.comecar([mudancas = m_emEscrita](const QString &conexao) { MudarEstados(mudancas, conexao); });
    }

    // Before item's text goes to the modem: its mark is written, or the error is thrown (and
    // the outcomes that went with the mark are written with the next changes).
    void marcado()
    {
        esperarMarca(true);
        entregarDesfechos();
    }

    void enviado(qsizetype i, const QString &referencia)
    {
        const ItemLote &item = m_lote.itens.at(i);
        const QList<int> referencias = Referencias(referencia);
        m_estados.append({item.codItem, EstadoItem::Enviado, {}});
        m_desfechos.append({item.codItem, true, item.numero, referenciaDe(referencia), {}, referencias});
        for (qsizetype k = 0; k < referencias.size(); ++k)
            m_enviadas[referencias.at(k)].append({item.codItem, int(k + 1), item.numero});
        m_decididosAte = i + 1;
    }

    void falhou(qsizetype i, const QString &motivo, bool incerto)
    {
        const ItemLote &item = m_lote.itens.at(i);
        m_estados.append({item.codItem, incerto ? EstadoItem::Incerto : EstadoItem::Falhou, {}});
        m_desfechos.append(
            {item.codItem, false, item.numero, QVariant(QMetaType::fromType<int>()), motivo.left(1000), {}});
        m_decididosAte = i + 1;
    }

    // Writes what is known and makes the items not decided (never reached, or marked and never
    // sent) "Não enviado", with `depois` (may be empty) in the same transaction; returns how
    // many items that made "Não enviado".
    int fechar(const std::function<void()> &depois = {})
    {
        int naoEnviadas = 0;
        gravar([&] {
            QList<int> resto;
            for (qsizetype k = m_decididosAte; k < m_lote.itens.size(); ++k)
                resto << m_lote.itens.at(k).codItem;
            naoEnviadas = mudar(todasPara(resto, EstadoItem::NaoEnviado));
            if (depois)
                depois();
        });
        return naoEnviadas;
    }

    // Delivery reports read while the lot runs: applied once the outcomes before them are written.
    void relatorios(const QList<TRelatorioEntrega> &lidos)
    {
        for (const TRelatorioEntrega &r : lidos)
            m_relatorios << DoModem(r, Relatorio::Origem::Modem, m_rota);
    }

    // Writes everything known (the items' states, and beside them the reference or the
    // reason, then the reports read meanwhile), and `depois` (may be empty), in one transaction
    // on the program's connection.
    void gravar(const std::function<void()> &depois = {})
    {
        esperarMarca(false);
        esperarDesfechos(false);
        const QList<Relatorio> lidos = m_relatoriosProntos + m_relatoriosNaMarca + m_relatorios;
        Conexao::emTransacao([&] {
            if (!m_estados.isEmpty())
                mudar(m_estados);
            gravarDesfechos(Conexao::Nome, m_desfechos, m_rota);
            aplicarRelatoriosDoLote(Conexao::Nome, lidos, m_enviadas);
            if (depois)
                depois();
        });
        m_estados.clear();
        m_desfechos.clear();
        m_relatoriosProntos.clear();
        m_relatoriosNaMarca.clear();
        m_relatorios.clear();
        m_desde.restart();
    }

private:
    // Awaits the mark in writing. On its error the outcomes it carried go again with the next
    // write, and the reports that followed them wait for it; the mark does not: its SMS stays out.
    void esperarMarca(bool lancar)
    {
        try {
            m_marcas.esperar();
        } catch (...) {
            QList<Mudanca> deNovo;
            for (const Mudanca &m : std::exchange(m_emEscrita, {}))
                if (m.para != EstadoItem::Enviando)
                    deNovo << m;
            m_estados = deNovo + m_estados;
            m_relatorios = std::exchange(m_relatoriosNaMarca, {}) + m_relatorios;
            if (lancar)
                throw;
            return;
        }
        m_emEscrita.clear();
        m_relatoriosProntos += std::exchange(m_relatoriosNaMarca, {});
    }

    // Awaits the outcomes in writing; on their error they go again with the next write.
    void esperarDesfechos(bool lancar)
    {
        try {
            m_escritorDeDesfechos.esperar();
        } catch (...) {
            m_desfechos = std::exchange(m_desfechosEmEscrita, {}) + m_desfechos;
            m_relatoriosProntos = std::exchange(m_relatoriosEmEscrita, {}) + m_relatoriosProntos;
            if (lancar)
                throw;
            return;
        }
        m_desfechosEmEscrita.clear();
        m_relatoriosEmEscrita.clear();
    }

    // Hands the outcomes known and the reports whose states are written to
    // m_escritorDeDesfechos, at most every kIntervalo ms and when the write before has ended
    // (without a connection of its own: writes them here). An error of that write is thrown here.
    void entregarDesfechos()
    {
        if (m_desde.elapsed() < kIntervalo)
            return;
        if (!m_escritorDeDesfechos.proprio()) {
            gravar();
            return;
        }
        if (m_escritorDeDesfechos.ocupado())
            return;
        esperarDesfechos(true);
        if (m_desfechos.isEmpty() && m_relatoriosProntos.isEmpty())
            return;
        m_desfechosEmEscrita = std::exchange(m_desfechos, {});
        m_relatoriosEmEscrita = std::exchange(m_relatoriosProntos, {});
        m_desde.restart();
        m_escritorDeDesfechos.comecar([desfechos = m_desfechosEmEscrita, relatorios = m_relatoriosEmEscrita,
                                       rota = m_rota, enviadas = m_enviadas](const QString &conexao) {
            Conexao::emTransacao(
                [&] {
                    gravarDesfechos(conexao, desfechos, rota);
                    aplicarRelatoriosDoLote(conexao, relatorios, enviadas);
                },
                conexao);
        });
    }

    static constexpr qint64 kIntervalo = 200; // ms

    const Lote &m_lote;
    QString m_rota;
    EnviadasPorReferencia m_enviadas; // the SMS sent, in order
    qsizetype m_decididosAte = 0;      // the items before it are decided
    QElapsedTimer m_desde;             // since the outcomes were last handed over
    QList<Mudanca> m_estados;          // states not written yet
    QList<Desfecho> m_desfechos;       // outcomes not handed over yet
    // Reports: read, not yet in a write; behind the mark in writing; behind states written.
    QList<Relatorio> m_relatorios, m_relatoriosNaMarca, m_relatoriosProntos;
    QList<Mudanca> m_emEscrita; // the states m_marcas is writing
    QList<Desfecho> m_desfechosEmEscrita;
    QList<Relatorio> m_relatoriosEmEscrita;
    EscritorDoLote m_marcas;
    EscritorDoLote m_escritorDeDesfechos;
};

} // namespace

ResultadoLote EnviarLote(TModemSMS &modem, const Lote &lote, const std::function<bool()> &parar,
                         const std::function<void(const Ritmo::Espera &)> &aguardando)
{
    ResultadoLote resultado;
    Ritmo::LimiteModem *const limite = Ritmo::limiteDoModem([&modem] { return modem.IMEI(); });
    const Ritmo::JanelaDeEnvio janela = Ritmo::JanelaDeEnvio::daConfiguracao(configuracao());
    const bool retomarSozinho = Ritmo::retomarSozinho(configuracao());
    TModemSMSMensagens mensagens;
    for (const ItemLote &item : lote.itens) {
        TModemSMSMensagem &m = mensagens.Novo();
        m.Numero = item.numero;
        m.Mensagem = item.texto;
    }
    RegistroDoLote registro(lote, RotaDoModem(modem));
    int emMaos = -1;      // the item the modem is working on
    int partesEmMaos = 1; // how many SMS it makes
    const auto relatorios = [&] {
        for (const QString &linha : modem.RelatoriosIlegiveis())
            qInfo().noquote() << QStringLiteral("Relatório de entrega ilegível, descartado: ") + linha;
        // A report may concern an SMS whose outcome is not written yet: it waits for it.
        registro.relatorios(modem.LerRelatorios());
    };
    TAcompanhamentoLote acompanhamento;
    acompanhamento.Continuar = [&](int indice) {
        relatorios();
        if (parar && parar()) {
            resultado.parado = true;
            return false;
        }
        // Outside the window the lot stops with the rest "Pendente", or waits for it to open.
        for (QDateTime agora = Relogio::agora(); !janela.aberta(agora); agora = Relogio::agora()) {
            const QDateTime abre = janela.proximaAbertura(agora);
            if (!retomarSozinho) {
                resultado.parado = true;
                resultado.retomaEm = abre;
                return false;
            }
            if (aguardando)
                aguardando({Ritmo::Espera::Motivo::Janela, abre, 0});
            if (!Ritmo::esperarAte(abre, parar)) {
                resultado.parado = true;
                return false;
            }
            if (aguardando)
                aguardando({});
        }
        for (Ritmo::Espera espera;
             limite && (espera = limite->reservar(modem.Partes(lote.itens.at(indice).texto))).esperar();) {
            if (aguardando)
                aguardando(espera);
            if (!Ritmo::esperarAte(espera.ate, parar)) {
                resultado.parado = true;
                return false;
            }
            if (aguardando)
                aguardando({});
        }
        registro.antesDoEnvio(indice);
        emMaos = indice;
        partesEmMaos = modem.Partes(lote.itens.at(indice).texto);
        return true;
    };
    acompanhamento.AntesDoTexto = [&](int) {
        try {
            registro.marcado();
        } catch (...) {
            // The text does not go: nothing of this SMS is in the modem's hands.
            emMaos = -1;
            throw;
        }
    };
    acompanhamento.Enviada = [&](int indice, const QString &referencia) {
        emMaos = -1;
        registro.enviado(indice, referencia);
        ++resultado.enviadas;
    };
    // What is left of the record, the rest of the items and the lot's own state in one
    // transaction.
    const auto fechar = [&] {
        if (resultado.retomaEm.isValid()) {
            // The rest waits for the window, "Pendente", in a lot that no workstation runs.
            registro.gravar([&] {
                resultado.pendentes = int(itensEm(lote.cabecalho, {EstadoItem::Pendente}).size());
                situacaoDoLote(lote.cabecalho, kSituacaoInterrompido);
            });
            return;
        }
        resultado.naoEnviadas = registro.fechar([&] { situacaoDoLote(lote.cabecalho, kSituacaoConcluido); });
    };
    try {
        modem.EnviarLote(mensagens, resultado.indices, acompanhamento);
    } catch (const std::exception &e) {
        // The record of the failure must not hide the failure itself.
        try {
            if (emMaos >= 0) {
                const FalhaDaMensagem falha = DesfechoDaFalha(e, modem.SmsAceitos(), partesEmMaos);
                registro.falhou(emMaos, falha.motivo, falha.incerto);
            }
            fechar();
        } catch (const std::exception &) {
        }
        throw;
    }
    relatorios();
    fechar();
    return resultado;
}

QList<LoteInterrompido> FecharLotesInterrompidos()
{
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("SELECT l.codmensagem, h.data, h.hora FROM cadhistoricomensagemlote l "
                       "LEFT JOIN cadhistoricomensagem h ON h.codmensagem = l.codmensagem "
                       "WHERE l.maquina = ? AND l.usuario = ? AND l.situacao = ? "
                       "ORDER BY l.codmensagem"),
        {sessao().NomeHostLocal, sessao().UsuarioLogado, kSituacaoAndamento}, Conexao::Tipo::Leitura);
    QList<LoteInterrompido> lotes;
    while (qry.next()) {
        LoteInterrompido l;
        l.cabecalho = qry.value(0).toInt();
        l.data = qry.value(1).toDate().toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
                 qry.value(2).toTime().toString(kFormatoHora);
        lotes << l;
    }
    qry.finish();
    for (LoteInterrompido &l : lotes) {
        const QList<int> emMaos = itensEm(l.cabecalho, {EstadoItem::Enviando});
        l.incertos = mudar(todasPara(emMaos, EstadoItem::Incerto));
        for (int item : emMaos)
            GravarMotivo(item, MotivoInterrompido);
        l.naoEnviadas = mudar(todasPara(itensEm(l.cabecalho, {EstadoItem::Pendente}), EstadoItem::NaoEnviado));
        situacaoDoLote(l.cabecalho, kSituacaoInterrompido);
    }
    return lotes;
}

bool PodeTerSidoEnviada(const std::exception &erro)
{
    const auto *modem = dynamic_cast<const EModemSMSException *>(&erro);
    if (!modem || !modem->Falha().TextoEntregue())
        return false;
    const TTipoFalha tipo = modem->Falha().Tipo;
    return tipo == TTipoFalha::TempoEsgotado || tipo == TTipoFalha::Porta;
}

FalhaDaMensagem DesfechoDaFalha(const std::exception &erro, int aceitas, int partes)
{
    // A message cut between its SMS may reach the phone in part: nobody can say it failed.
    FalhaDaMensagem falha{Erro::textoDe(erro), aceitas > 0 || PodeTerSidoEnviada(erro)};
    if (aceitas > 0)
        falha.motivo += QStringLiteral(" O modem já tinha aceitado %1 de %2 SMS desta mensagem.")
                            .arg(aceitas)
                            .arg(std::max(partes, aceitas));
    return falha;
}

QString RotaDoModem(TModemSMS &modem)
{
    static const char *const modelos[] = {"modNenhum", "modDaruma", "modZTE", "modGenerico"};
    const int m = int(modem.Modelo());
    return QStringLiteral("modem %1 %2 %3")
        .arg(sessao().NomeHostLocal, modem.Device().Porta(),
             QLatin1String(m >= 0 && m < 4 ? modelos[m] : "?"))
        .left(200);
}

void RegistrarEntrega(int codItem, const QString &rota, const QString &numero, const QString &referencia)
{
    Conexao::consulta(
        Conexao::Nome,
        QStringLiteral(
            "INSERT INTO cadhistoricomensagemenvio (codmensagemitem, numero, referencia, enviadoem, rota) "
            "VALUES (?, ?, ?, NOW(3), ?) ON DUPLICATE KEY UPDATE numero = VALUES(numero), "
            "referencia = VALUES(referencia), enviadoem = VALUES(enviadoem), rota = VALUES(rota)"),
        {codItem, numero, referenciaDe(referencia), rota}, Conexao::Tipo::Escrita);
    gravarPartes({{codItem, Referencias(referencia)}});
}

void GravarMotivo(int codItem, const QString &motivo)
{
    Conexao::consulta(
        Conexao::Nome,
        QStringLiteral(
            "INSERT INTO cadhistoricomensagemenvio (codmensagemitem, motivo) VALUES (?, LEFT(?, 1000)) "
            "ON DUPLICATE KEY UPDATE motivo = VALUES(motivo)"),
        {codItem, motivo}, Conexao::Tipo::Escrita);
}

namespace {

// The items linked to queue rows (by their keys) take their row's digest, read from the queue
// or, when a sender has already sent the row, from its sent log.
void digestosDe(const QVariantList &chaves)
{
    Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("UPDATE cadhistoricomensagemenvio e JOIN MensagensToken t ON t.id = e.idfila SET "
                       "e.conteudofila = %1 WHERE e.conteudofila IS NULL AND e.codmensagemitem IN (%2)")
            .arg(Esquema::conteudoDaFila(QStringLiteral("t.")), Conexao::marcadores(chaves.size())),
        chaves, Conexao::Tipo::Escrita);
    // A row a sender has already decided is in its logs: the latest of its id there.
    for (const QString &tabela : {QStringLiteral("MensagensTokenEnviadas"), QStringLiteral("MensagensTokenFalhas")}) {
        try {
            Conexao::consulta(
                Conexao::Nome,
                QStringLiteral(
                    "UPDATE cadhistoricomensagemenvio e JOIN %1 t ON t.id = e.idfila AND NOT EXISTS "
                    "(SELECT 1 FROM %1 u WHERE u.id = t.id AND u.%2 > t.%2) SET e.conteudofila = t.Conteudo "
                    "WHERE e.conteudofila IS NULL AND e.codmensagemitem IN (%3)")
                    .arg(tabela,
                         tabela == QLatin1String("MensagensTokenEnviadas") ? QStringLiteral("codenvio")
                                                                           : QStringLiteral("codfalha"),
                         Conexao::marcadores(chaves.size())),
                chaves, Conexao::Tipo::Escrita);
        } catch (const Conexao::ErroBanco &) {
            // a database without the queue sender's tables has no logs to read
        }
    }
}

void digestosDaFila(const QList<int> &itens)
{
    // A statement takes at most 65,535 bound values: a large lot goes in slices.
    constexpr qsizetype kPorComando = 10000;
    for (qsizetype inicio = 0; inicio < itens.size(); inicio += kPorComando) {
        QVariantList chaves;
        for (int i : itens.mid(inicio, kPorComando))
            chaves << i;
        digestosDe(chaves);
    }
}

} // namespace

void LigarFila(int codItem, qlonglong idFila)
{
    Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("INSERT INTO cadhistoricomensagemenvio (codmensagemitem, idfila) VALUES (?, ?) "
                       "ON DUPLICATE KEY UPDATE idfila = VALUES(idfila), conteudofila = NULL"),
        {codItem, idFila}, Conexao::Tipo::Escrita);
    digestosDaFila({codItem});
}

namespace {

// The header of a lot put in the queue, its schedule and its items ("Na fila", under the
// numbers dialled), on `conexao`: fills the header's key once it is written, and `itens`.
void abrirLoteNaFila(const LotePreparado &lote, const QDateTime &agendadoPara, int &cabecalho, QList<int> &itens,
                     const QString &conexao)
{
    cabecalho = registrarCabecalho(lote.textoDoRegistro, lote.quantos(), conexao);
    if (lote.telefones.isEmpty())
        return;
    if (agendadoPara.isValid())
        Conexao::consulta(
            conexao,
            QStringLiteral("INSERT INTO cadhistoricomensagemagenda (codmensagem, enviarapos) VALUES (?, ?)"),
            {cabecalho, agendadoPara.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            Conexao::Tipo::Escrita);
    itens = inserirItens(cabecalho, {lote.textoDoRegistro}, lote.telefones, EstadoItem::NaFila, true, conexao);
}

// Each item's row beside it: the digits and its queue row's link, on `conexao`.
void ligarLoteNaFila(int cabecalho, const QList<int> &itens, const LotePreparado &lote,
                     const QList<qlonglong> &idsFila, const QStringList &conteudos, const QString &conexao)
{
    if (!itens.isEmpty())
        inserirEnvios(cabecalho, itens, lote.digitos, idsFila, conteudos, conexao);
}

// The rest, once the items and their links are in: the digests the lot could not tell, read
// from the queue, and the items whose rows did not go in, "Falhou".
void concluirLoteNaFila(const QList<int> &itens, const QList<qlonglong> &idsFila, const QStringList &conteudos)
{
    QList<int> semConteudo;
    QList<int> falhas;
    for (qsizetype i = 0; i < itens.size(); ++i) {
        if (i >= idsFila.size() || idsFila.at(i) <= 0)
            falhas << itens.at(i);
        else if (i >= conteudos.size() || conteudos.at(i).isNull())
            semConteudo << itens.at(i);
    }
    digestosDaFila(semConteudo);
    mudar(todasPara(falhas, EstadoItem::Falhou));
    for (int item : std::as_const(falhas))
        GravarMotivo(item, QStringLiteral("A mensagem não pôde ser colocada na fila de envio."));
}

} // namespace

int RegistrarLoteNaFila(const LotePreparado &lote, const QList<qlonglong> &idsFila, const QStringList &conteudos,
                        const QDateTime &agendadoPara)
{
    int cabecalho = 0;
    QList<int> itens;
    abrirLoteNaFila(lote, agendadoPara, cabecalho, itens, Conexao::Nome);
    ligarLoteNaFila(cabecalho, itens, lote, idsFila, conteudos, Conexao::Nome);
    concluirLoteNaFila(itens, idsFila, conteudos);
    return cabecalho;
}

// The writer's thread and what it shares with the caller's, under `trava`.
struct RegistroNaFila::Linha
{
    enum class Decisao { Nenhuma, Ligar, Desfazer };

    Linha(const LotePreparado &l, const QDateTime &quando, const QString &n) : lote(l), agendadoPara(quando), nome(n)
    {
    }

    const LotePreparado &lote;
    const QDateTime agendadoPara;
    const QString nome;
    std::thread linha;
    std::mutex trava;
    std::condition_variable sinal;
    // Under `trava`:
    bool pronto = false;  // the connection opened (or not) and the items written (or not)
    bool aberta = false;  // the items are in the transaction, which waits
    Decisao decisao = Decisao::Nenhuma;
    QList<qlonglong> ids;
    QStringList conteudos;
    bool feito = false;   // the decision carried out
    std::exception_ptr erro; // of the links or the commit
    int cabecalho = 0;
    QList<int> itens;

    void executar(const Configuracao &cfg)
    {
        QString falha;
        const bool conectada = Conexao::abrir(cfg, &falha, nome);
        bool escritos = false;
        int chave = 0;
        QList<int> chaves;
        if (conectada) {
            try {
                Conexao::iniciarTransacao(nome);
                abrirLoteNaFila(lote, agendadoPara, chave, chaves, nome);
                escritos = true;
            } catch (...) {
                // The caller's connection writes the record instead.
                desfazer(chave);
            }
        }
        std::unique_lock espera(trava);
        pronto = true;
        aberta = escritos;
        cabecalho = chave;
        itens = chaves;
        sinal.notify_all();
        if (escritos) {
            sinal.wait(espera, [this] { return decisao != Decisao::Nenhuma; });
            const Decisao d = decisao;
            espera.unlock();
            std::exception_ptr erroDaLigacao;
            if (d == Decisao::Ligar) {
                try {
                    ligarLoteNaFila(chave, chaves, lote, ids, conteudos, nome);
                    Conexao::confirmarTransacao(nome);
                } catch (...) {
                    erroDaLigacao = std::current_exception();
                    desfazer(chave);
                }
            } else {
                desfazer(chave);
            }
            espera.lock();
            erro = erroDaLigacao;
            feito = true;
            sinal.notify_all();
        }
        espera.unlock();
        if (conectada)
            Conexao::banco(nome).close();
        QSqlDatabase::removeDatabase(nome);
    }

    // Undoes the transaction; on tables that keep no transaction, deletes what it wrote.
    void desfazer(int chave)
    {
        try {
            Conexao::desfazerTransacao(nome);
            if (chave <= 0)
                return;
            for (const QString &tabela : {QStringLiteral("cadhistoricomensagemitens"),
                                          QStringLiteral("cadhistoricomensagemagenda"),
                                          QStringLiteral("cadhistoricomensagem")})
                Conexao::consulta(nome, QStringLiteral("DELETE FROM %1 WHERE codmensagem = ?").arg(tabela), {chave},
                                  Conexao::Tipo::Escrita);
        } catch (const std::exception &) {
            // a connection gone took the transaction with it
        }
    }
};

RegistroNaFila::RegistroNaFila(const LotePreparado &lote, const QDateTime &agendadoPara)
    : m_linha(std::make_unique<Linha>(lote, agendadoPara, QStringLiteral("historico-fila-%1").arg(++s_numero)))
{
    m_linha->linha = std::thread([l = m_linha.get(), cfg = configuracao()] { l->executar(cfg); });
}

RegistroNaFila::~RegistroNaFila()
{
    if (!m_linha->linha.joinable())
        return;
    {
        const std::lock_guard trava(m_linha->trava);
        if (m_linha->decisao == Linha::Decisao::Nenhuma)
            m_linha->decisao = Linha::Decisao::Desfazer;
    }
    m_linha->sinal.notify_all();
    m_linha->linha.join();
}

int RegistroNaFila::ligar(const QList<qlonglong> &idsFila, const QStringList &conteudos)
{
    Linha &l = *m_linha;
    bool aberta = false;
    {
        std::unique_lock espera(l.trava);
        l.sinal.wait(espera, [&] { return l.pronto; });
        aberta = l.aberta;
        if (aberta) {
            l.ids = idsFila;
            l.conteudos = conteudos;
            l.decisao = Linha::Decisao::Ligar;
            l.sinal.notify_all();
            l.sinal.wait(espera, [&] { return l.feito; });
        } else {
            l.decisao = Linha::Decisao::Desfazer;
        }
    }
    l.linha.join();
    if (aberta && l.erro) {
        // A commit cut by the connection's fall may have been made: writing the record again
        // could make it twice.
        try {
            std::rethrow_exception(l.erro);
        } catch (const Conexao::ErroBanco &e) {
            if (e.incerto())
                throw;
        } catch (...) {
        }
        aberta = false;
    }
    if (!aberta)
        return RegistrarLoteNaFila(l.lote, idsFila, conteudos, l.agendadoPara);
    concluirLoteNaFila(l.itens, idsFila, conteudos);
    return l.cabecalho;
}

QList<int> Referencias(const QString &referencias)
{
    QList<int> todas;
    for (const QString &r : referencias.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = r.trimmed().toInt(&ok);
        if (ok && n >= 0)
            todas << n % 256;
    }
    return todas;
}

QString TextoDasPartes(int partes, int entregues, const QString &status)
{
    if (partes <= 1)
        return {};
    if (status == Texto(EstadoItem::Enviado) && entregues > 0 && entregues < partes)
        return QStringLiteral("%1 de %2 entregues").arg(entregues).arg(partes);
    return QStringLiteral("%1 SMS").arg(partes);
}

std::optional<EstadoItem> EstadoDasPartes(const QList<std::optional<EstadoItem>> &situacoes, int partes)
{
    int entregues = 0;
    for (const auto &s : situacoes) {
        if (s == EstadoItem::NaoEntregue)
            return EstadoItem::NaoEntregue;
        if (s == EstadoItem::Entregue)
            ++entregues;
    }
    if (entregues >= std::max(partes, 1))
        return EstadoItem::Entregue;
    return std::nullopt;
}

QDateTime AgendadoPara(int cabecalho)
{
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("SELECT DATE_FORMAT(a.enviarapos, '%Y-%m-%d %H:%i:%s') FROM cadhistoricomensagemagenda a "
                       "WHERE a.codmensagem = ? AND NOT EXISTS (SELECT 1 FROM cadhistoricomensagemitens i "
                       "WHERE i.codmensagem = a.codmensagem AND i.status <> ?)"),
        {cabecalho, Texto(EstadoItem::NaFila)}, Conexao::Tipo::Leitura);
    if (!qry.next())
        return {};
    QDateTime momento = QDateTime::fromString(qry.value(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    momento.setTimeZone(QTimeZone::utc());
    return momento;
}

int CancelarAgendamento(int cabecalho)
{
    if (!AgendadoPara(cabecalho).isValid())
        throw Despacho::ErroDespacho(QStringLiteral("Este envio não está agendado: não há o que cancelar."));
    // One statement takes the rows out while their time is ahead: a sender claims a row only
    // once its time has come, by the same clock.
    const QSqlQuery tirada = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("DELETE t FROM MensagensToken t JOIN cadhistoricomensagemenvio e ON e.idfila = t.id "
                       "AND e.conteudofila = %1 JOIN cadhistoricomensagemitens i ON i.codmensagemitem = "
                       "e.codmensagemitem WHERE i.codmensagem = ? AND i.status = ? AND t.EnviarApos > "
                       "UTC_TIMESTAMP(3)")
            .arg(Esquema::conteudoDaFila(QStringLiteral("t."))),
        {cabecalho, Texto(EstadoItem::NaFila)}, Conexao::Tipo::Escrita);
    if (tirada.numRowsAffected() <= 0)
        throw Despacho::ErroDespacho(
            QStringLiteral("O horário deste envio já chegou e ele pode ter começado: não pode mais ser cancelado."));
    // Every row of the lot had the same time: none of its items went to a sender.
    const int canceladas = mudar(todasPara(itensEm(cabecalho, {EstadoItem::NaFila}), EstadoItem::NaoEnviado));
    Conexao::consulta(Conexao::Nome, QStringLiteral("DELETE FROM cadhistoricomensagemagenda WHERE codmensagem = ?"),
                      {cabecalho}, Conexao::Tipo::Escrita);
    return canceladas;
}

std::optional<EstadoItem> EstadoDoStatus(int status)
{
    switch (ModemSMSRespostas::DesfechoDoStatus(status)) {
    case ModemSMSRespostas::TDesfechoEntrega::Entregue:
        return EstadoItem::Entregue;
    case ModemSMSRespostas::TDesfechoEntrega::NaoEntregue:
        return EstadoItem::NaoEntregue;
    case ModemSMSRespostas::TDesfechoEntrega::Pendente:
    case ModemSMSRespostas::TDesfechoEntrega::Desconhecido:
        break;
    }
    return std::nullopt;
}

Relatorio DoModem(const TRelatorioEntrega &r, Relatorio::Origem origem, const QString &rota)
{
    Relatorio relatorio;
    relatorio.origem = origem;
    relatorio.rota = rota;
    relatorio.referencia = r.Referencia % 256;
    relatorio.numero = r.Numero;
    relatorio.status = r.Status;
    relatorio.estado = EstadoDoStatus(r.Status);
    relatorio.momento = r.Momento;
    return relatorio;
}

namespace {

int janelaDias()
{
    bool ok = false;
    const int dias = configuracao().valor("Relatorios/JanelaDias").toInt(&ok);
    return ok && dias > 0 ? dias : 7;
}

} // namespace

QString ComoLatin1(const QString &texto)
{
    QString saida;
    saida.reserve(texto.size());
    for (const char32_t c : texto.toUcs4()) {
        const QChar q = c <= 0xFFFF ? QChar(char16_t(c)) : QChar();
        saida += c <= 0xFFFF && Windows1252::representavel(q) ? q : QLatin1Char('?');
    }
    return saida;
}

namespace {

QString momentoLocal(const QDateTime &momento)
{
    return momento.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void descartado(const Relatorio &r)
{
    qInfo().noquote() << QStringLiteral("Relatório de entrega sem mensagem correspondente (%1, referência %2, "
                                        "número terminado em %3, status %4): descartado.")
                             .arg(r.origem == Relatorio::Origem::Gateway ? QStringLiteral("linha %1 da fila").arg(r.idFila)
                                                                         : r.rota)
                             .arg(r.referencia)
                             .arg(RegrasTexto::SomenteNumerosLote(r.numero).right(4))
                             .arg(r.status);
}

// The send of a queue sender's route that a report is about, in its sent log: the row, its
// queue row and that row's digest, the SMS of the row it is about and how many the route made
// of it. Empty codenvio: none.
struct EnvioDaFila
{
    int codenvio = 0;
    qint64 id = 0;
    QString conteudo;
    int parte = 1;
    int partes = 1;
};

EnvioDaFila envioDaFila(const QString &conexao, const Relatorio &r)
{
    EnvioDaFila envio;
    if (r.origem == Relatorio::Origem::Gateway) {
        // The latest send of the row: a row sent twice (by two senders) was last sent by the
        // later one. A gateway that reports each SMS of a long text (Gateway/RelatoriosPorParte)
        // does not say which: each report is taken as the next part's, the last part's once all
        // have one. Otherwise its one report is the whole row's.
        QSqlQuery qry = Conexao::consulta(
            nomeDa(conexao),
            QStringLiteral("SELECT s.codenvio, s.id, s.Conteudo, COALESCE(s.Partes, 1), (SELECT COUNT(*) FROM "
                           "PartesMensagensTokenEnviadas p WHERE p.codenvio = s.codenvio AND p.Situacao IS NOT "
                           "NULL) FROM MensagensTokenEnviadas s WHERE s.id = ? ORDER BY s.codenvio DESC LIMIT 1"),
            {r.idFila}, Conexao::Tipo::Leitura);
        if (qry.next()) {
            envio = {qry.value(0).toInt(), qry.value(1).toLongLong(), qry.value(2).toString(), 1,
                     configuracao().sim("Gateway/RelatoriosPorParte") ? std::max(qry.value(3).toInt(), 1) : 1};
            envio.parte = std::min(qry.value(4).toInt() + 1, envio.partes);
        }
        return envio;
    }
    // The row's references are its SMS in order: the report's is the part it is about.
    QSqlQuery qry = Conexao::consulta(
        nomeDa(conexao),
        QStringLiteral("SELECT codenvio, id, Conteudo, telefone, Referencia, Partes FROM MensagensTokenEnviadas "
                       "WHERE Remetente = ? AND (CAST(Referencia AS UNSIGNED) % 256 = ? OR "
                       "FIND_IN_SET(?, Referencia) > 0) AND EnviadaEm >= UTC_TIMESTAMP(3) - INTERVAL ? DAY "
                       "ORDER BY EnviadaEm DESC, codenvio DESC LIMIT 50"),
        {r.rota, r.referencia, QString::number(r.referencia), janelaDias()}, Conexao::Tipo::Leitura);
    while (qry.next()) {
        if (!r.numero.isEmpty() && !ModemSMSRespostas::MesmoNumero(qry.value(3).toString(), r.numero))
            continue;
        const QList<int> referencias = Referencias(qry.value(4).toString());
        const qsizetype k = referencias.indexOf(r.referencia % 256);
        if (k < 0)
            continue;
        envio = {qry.value(0).toInt(), qry.value(1).toLongLong(), qry.value(2).toString(), int(k + 1),
                 std::max({qry.value(5).toInt(), int(referencias.size()), 1})};
        break;
    }
    return envio;
}

// The history items linked to a queue row, by its id and digest. A database without the
// program's history has none.
QList<int> itensDaFila(const QString &conexao, const EnvioDaFila &envio)
{
    QList<int> itens;
    try {
        QSqlQuery qry = Conexao::consulta(
            nomeDa(conexao),
            QStringLiteral("SELECT codmensagemitem FROM cadhistoricomensagemenvio WHERE idfila = ? "
                           "AND conteudofila = ?"),
            {envio.id, envio.conteudo}, Conexao::Tipo::Leitura);
        while (qry.next())
            itens << qry.value(0).toInt();
    } catch (const Conexao::ErroBanco &) {
        QSqlQuery tabela = Conexao::consulta(
            nomeDa(conexao),
            QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                           "DATABASE() AND TABLE_NAME = 'cadhistoricomensagemenvio'"),
            {}, Conexao::Tipo::Leitura);
        if (tabela.next() && tabela.value(0).toInt() > 0)
            throw;
    }
    return itens;
}

// The SMS of this workstation's modem that a report is about: the most recent one through the
// same route with its reference and number, within the window of days.
ParteDoItem parteDoModem(const QString &conexao, const Relatorio &r)
{
    QSqlQuery qry = Conexao::consulta(
        nomeDa(conexao),
        QStringLiteral("SELECT p.codmensagemitem, p.parte, e.numero FROM cadhistoricomensagemparte p JOIN "
                       "cadhistoricomensagemenvio e ON e.codmensagemitem = p.codmensagemitem "
                       "WHERE e.rota = ? AND p.referencia = ? AND e.enviadoem >= NOW(3) - INTERVAL ? DAY "
                       "ORDER BY e.enviadoem DESC, p.codmensagemitem DESC, p.parte DESC LIMIT 50"),
        {r.rota, r.referencia, janelaDias()}, Conexao::Tipo::Leitura);
    while (qry.next())
        if (r.numero.isEmpty() || ModemSMSRespostas::MesmoNumero(qry.value(2).toString(), r.numero))
            return {qry.value(0).toInt(), qry.value(1).toInt()};
    return {};
}

int aplicarRelatorios(const QList<Relatorio> &relatorios, const QString &conexao, int *semEnvio,
                      QList<RelatorioDaFila> *daFila, const std::function<ParteDoItem(const Relatorio &)> &conhecido)
{
    // The report kept beside each SMS of an item (and the latest beside the item): a later
    // report of the same SMS takes the place of an earlier one.
    struct Aplicacao
    {
        QString momento;
        QVariant status;
        std::optional<EstadoItem> estado;
    };
    QList<QPair<int, int>> partes; // (item, part), in the order first reported
    QHash<QPair<int, int>, Aplicacao> porParte;
    QList<int> itens;
    QHash<int, QPair<QString, QVariant>> ultimoDoItem;
    QHash<int, int> partesDaFila; // the SMS a queue row's route made of it, by item
    const auto anotar = [&](int item, int parte, const Relatorio &r, bool comStatus) {
        const QPair<int, int> chave{item, parte};
        if (!porParte.contains(chave))
            partes << chave;
        if (!ultimoDoItem.contains(item))
            itens << item;
        const QVariant status = comStatus ? QVariant(r.status) : QVariant(QMetaType::fromType<int>());
        porParte[chave] = {momentoLocal(r.momento), status, r.estado};
        ultimoDoItem[item] = {momentoLocal(r.momento), status};
    };
    for (const Relatorio &r : relatorios) {
        if (r.origem == Relatorio::Origem::Modem) {
            const ParteDoItem sabido = conhecido ? conhecido(r) : ParteDoItem{};
            if (const ParteDoItem achado = sabido.item > 0 ? sabido : parteDoModem(conexao, r); achado.item > 0)
                anotar(achado.item, achado.parte, r, true);
            else
                descartado(r);
            continue;
        }
        const EnvioDaFila envio = envioDaFila(conexao, r);
        if (envio.codenvio == 0) {
            if (r.origem == Relatorio::Origem::Gateway && semEnvio)
                ++*semEnvio;
            else
                descartado(r);
            continue;
        }
        if (daFila)
            daFila->append({envio.codenvio, r, envio.parte, envio.partes});
        for (int item : itensDaFila(conexao, envio)) {
            anotar(item, envio.parte, r, r.origem != Relatorio::Origem::Gateway);
            partesDaFila[item] = envio.partes;
        }
    }
    if (itens.isEmpty())
        return 0;

    // Each SMS's report in one statement, the latest beside each item in another.
    QStringList linhas;
    QVariantList valores;
    for (const QPair<int, int> &p : std::as_const(partes)) {
        const Aplicacao &a = porParte[p];
        linhas << QStringLiteral("(?, ?, ?, ?, ?)");
        valores << p.first << p.second << a.momento << a.status
                << (a.estado ? QVariant(Texto(*a.estado)) : QVariant(QMetaType::fromType<QString>()));
    }
    Conexao::consulta(
        nomeDa(conexao),
        QStringLiteral("INSERT INTO cadhistoricomensagemparte (codmensagemitem, parte, relatorioem, statusrelatorio, "
                       "situacao) VALUES ") +
            linhas.join(QLatin1Char(',')) +
            QStringLiteral(" ON DUPLICATE KEY UPDATE relatorioem = VALUES(relatorioem), statusrelatorio = "
                           "COALESCE(VALUES(statusrelatorio), statusrelatorio), situacao = "
                           "COALESCE(VALUES(situacao), situacao)"),
        valores, Conexao::Tipo::Escrita);
    QString casosMomento, casosStatus, casosPartes;
    QVariantList momentos, estados, quantas, chaves;
    for (int item : std::as_const(itens)) {
        const auto &[momento, status] = ultimoDoItem[item];
        casosMomento += QStringLiteral(" WHEN ? THEN ?");
        momentos << item << momento;
        casosStatus += QStringLiteral(" WHEN ? THEN ?");
        estados << item << status;
        casosPartes += QStringLiteral(" WHEN ? THEN ?");
        quantas << item
                << (partesDaFila.contains(item) ? QVariant(partesDaFila.value(item))
                                                : QVariant(QMetaType::fromType<int>()));
        chaves << item;
    }
    Conexao::consulta(
        nomeDa(conexao),
        QStringLiteral("UPDATE cadhistoricomensagemenvio SET relatorioem = CASE codmensagemitem") +
            casosMomento + QStringLiteral(" END, statusrelatorio = COALESCE(CASE codmensagemitem") +
            casosStatus + QStringLiteral(" END, statusrelatorio), partes = COALESCE(CASE codmensagemitem") +
            casosPartes + QStringLiteral(" END, partes) WHERE codmensagemitem IN (") +
            Conexao::marcadores(chaves.size()) + QLatin1Char(')'),
        momentos + estados + quantas + chaves, Conexao::Tipo::Escrita);

    // Each item as all its SMS say.
    QHash<int, QList<std::optional<EstadoItem>>> situacoes;
    QHash<int, int> quantasPartes;
    QSqlQuery qry = Conexao::consulta(
        nomeDa(conexao),
        QStringLiteral("SELECT e.codmensagemitem, COALESCE(e.partes, 1), p.situacao FROM cadhistoricomensagemenvio e "
                       "LEFT JOIN cadhistoricomensagemparte p ON p.codmensagemitem = e.codmensagemitem "
                       "WHERE e.codmensagemitem IN (") +
            Conexao::marcadores(chaves.size()) + QLatin1Char(')'),
        chaves, Conexao::Tipo::Leitura);
    while (qry.next()) {
        const int item = qry.value(0).toInt();
        quantasPartes[item] = qry.value(1).toInt();
        situacoes[item] << EstadoDoTexto(qry.value(2).toString());
    }
    qry.finish();
    QList<Mudanca> mudancas;
    for (int item : std::as_const(itens))
        if (const auto estado = EstadoDasPartes(situacoes.value(item), quantasPartes.value(item, 1)))
            mudancas.append({item, *estado, {}});
    return MudarEstados(mudancas, conexao);
}

} // namespace

int AplicarRelatorios(const QList<Relatorio> &relatorios, const QString &conexao, int *semEnvio,
                      QList<RelatorioDaFila> *daFila)
{
    return aplicarRelatorios(relatorios, conexao, semEnvio, daFila, {});
}

void AcompanharFila(const QString &conexao, const QString &motivoIncerto)
{
    // The items "Na fila" whose row a sender has decided, linked by the row's id and digest: a
    // row that took the id of an older one is not the older one's.
    QList<Mudanca> mudancas;
    QVariantList enviados, falhas;
    QSqlQuery qry = Conexao::consulta(
        nomeDa(conexao),
        QStringLiteral("SELECT e.codmensagemitem, TIME(s.EnviadaEm) FROM "
                       "cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e ON "
                       "e.codmensagemitem = i.codmensagemitem JOIN MensagensTokenEnviadas s ON "
                       "s.id = e.idfila AND s.Conteudo = e.conteudofila WHERE i.status = ? "
                       "LIMIT 5000"),
        {Texto(EstadoItem::NaFila)}, Conexao::Tipo::Leitura);
    while (qry.next()) {
        mudancas.append({qry.value(0).toInt(), EstadoItem::Enviado, qry.value(1).toTime()});
        enviados << qry.value(0);
    }
    qry = Conexao::consulta(
        nomeDa(conexao),
        QStringLiteral("SELECT e.codmensagemitem, TIME(f.FalhouEm), LEFT(f.UltimoErro, ?) = ? FROM "
                       "cadhistoricomensagemitens i JOIN cadhistoricomensagemenvio e ON "
                       "e.codmensagemitem = i.codmensagemitem JOIN MensagensTokenFalhas f ON "
                       "f.id = e.idfila AND f.Conteudo = e.conteudofila WHERE i.status = ? LIMIT 5000"),
        {motivoIncerto.size(), motivoIncerto, Texto(EstadoItem::NaFila)}, Conexao::Tipo::Leitura);
    while (qry.next()) {
        // A row the route may have taken is uncertain, not failed: sending it again may repeat it.
        mudancas.append(
            {qry.value(0).toInt(), qry.value(2).toBool() ? EstadoItem::Incerto : EstadoItem::Falhou, qry.value(1).toTime()});
        falhas << qry.value(0);
    }
    qry.finish();
    // Beside the items: when the route took the SMS, or why it failed.
    if (!enviados.isEmpty())
        Conexao::consulta(
            nomeDa(conexao),
            QStringLiteral(
                "UPDATE cadhistoricomensagemenvio e JOIN MensagensTokenEnviadas s ON s.id = e.idfila AND "
                "s.Conteudo = e.conteudofila SET e.enviadoem = s.EnviadaEm WHERE e.codmensagemitem IN (%1)")
                .arg(Conexao::marcadores(enviados.size())),
            enviados, Conexao::Tipo::Escrita);
    if (!falhas.isEmpty())
        Conexao::consulta(
            nomeDa(conexao),
            QStringLiteral(
                "UPDATE cadhistoricomensagemenvio e JOIN MensagensTokenFalhas f ON f.id = e.idfila AND "
                "f.Conteudo = e.conteudofila SET e.motivo = f.UltimoErro WHERE e.codmensagemitem IN (%1)")
                .arg(Conexao::marcadores(falhas.size())),
            falhas, Conexao::Tipo::Escrita);
    MudarEstados(mudancas, conexao);
}

int LerRelatorios(TModemSMS &modem)
{
    for (const QString &linha : modem.RelatoriosIlegiveis())
        qInfo().noquote() << QStringLiteral("Relatório de entrega ilegível, descartado: ") + linha;
    const auto lidos = modem.LerRelatorios();
    if (lidos.isEmpty())
        return 0;
    const QString rota = RotaDoModem(modem);
    QList<Relatorio> relatorios;
    for (const TRelatorioEntrega &r : lidos)
        relatorios << DoModem(r, Relatorio::Origem::Modem, rota);
    return AplicarRelatorios(relatorios);
}

QList<QPair<QString, int>> ContagemPorEstado(int cabecalho)
{
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("SELECT status, COUNT(*) FROM cadhistoricomensagemitens WHERE codmensagem = ? "
                       "GROUP BY status"),
        {cabecalho}, Conexao::Tipo::Leitura);
    QList<QPair<QString, int>> contagem;
    while (qry.next())
        contagem.append({qry.value(0).toString(), qry.value(1).toInt()});
    const auto ordem = [](const QString &s) {
        const qsizetype i = Estados().indexOf(s);
        return i < 0 ? Estados().size() : i;
    };
    std::stable_sort(contagem.begin(), contagem.end(),
                     [&](const auto &a, const auto &b) { return ordem(a.first) < ordem(b.first); });
    return contagem;
}

QList<ItemParaReenvio> FalhasParaReenvio(int cabecalho, int *incertos, int *deFora)
{
    QSqlQuery qry = Conexao::consulta(
        Conexao::Nome,
        QStringLiteral("SELECT codmensagemitem, mensagem, telefone, status FROM cadhistoricomensagemitens "
                       "WHERE codmensagem = ? ORDER BY codmensagemitem"),
        {cabecalho}, Conexao::Tipo::Leitura);
    // The latest item of each number as it is dialled: a resend keeps the dialled form, the
    // item it resends may hold the number as it was stored.
    QList<ItemParaReenvio> ultimos;
    QHash<QString, qsizetype> posicao;
    while (qry.next()) {
        ItemParaReenvio item{qry.value(0).toInt(), qry.value(1).toString(), qry.value(2).toString(),
                             qry.value(3).toString()};
        const QString numero = RegrasTexto::MascaradoDiscado(item.telefone, configuracao().nonoDigito());
        const auto it = posicao.constFind(numero);
        if (it == posicao.cend()) {
            posicao.insert(numero, ultimos.size());
            ultimos.append(item);
        } else {
            ultimos[*it] = item;
        }
    }
    QList<ItemParaReenvio> itens;
    int deixados = 0;
    int naLista = 0;
    const Respostas::ListaDeSaida saida(sessao().UsuarioLogado);
    for (const ItemParaReenvio &i : std::as_const(ultimos)) {
        const auto estado = EstadoDoTexto(i.status);
        if (estado != EstadoItem::Falhou && estado != EstadoItem::NaoEntregue) {
            if (estado == EstadoItem::Incerto)
                ++deixados;
        } else if (saida.contem(i.telefone)) {
            ++naLista;
        } else {
            itens.append(i);
        }
    }
    if (incertos)
        *incertos = deixados;
    if (deFora)
        *deFora = naLista;
    std::sort(itens.begin(), itens.end(), [](const auto &a, const auto &b) { return a.codItem < b.codItem; });
    return itens;
}

} // namespace Historico
