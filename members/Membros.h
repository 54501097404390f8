#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>
#include <optional>
#include <utility>

// A municipality as the lookups put it into a member (u_nfe_municipios).
struct Municipio
{
    qint64 id = 0;
    QString nome;
    QVariant codpais;
    QString uf;
    QString pais;
    QString cepmu;
};

// The member register's records: an organisation's members in cadcliente, the loose numbers
// their phones add to Telefone, and what the register looks up (municipalities, the
// organisation's address, the register's checks). No widgets: the member window shows and
// edits what these read and write. Statements go through Conexao::executar and throw
// Conexao::ErroBanco.
namespace Membros {

// Columns of cadcliente and their values, in the order they are written. Column names are the
// program's own, never the operator's.
using Colunas = QList<std::pair<QString, QVariant>>;

// The `colunas` of the member `codcli` of the organisation `usuario`, by column name; none when
// the organisation has no such member.
std::optional<QVariantHash> ler(qint64 codcli, const QString &usuario, const QStringList &colunas);

// The numbers a saved member adds to the table of loose numbers, with the member's municipality.
struct NumerosSoltos
{
    QStringList numeros;
    qint64 codMunicipio = 0;
    QString cidade;
    QString uf;
};

// Writes a member and its loose numbers in one transaction: a new member (no `codigo`) or the
// organisation's member `codigo`. A number already among the loose ones is no fault. Returns
// the member's code. Nothing is written when it throws.
qint64 gravar(const Colunas &colunas, std::optional<qint64> codigo, const QString &usuario,
              const NumerosSoltos &soltos);

// Deletes the organisation's member `codcli`.
void excluir(qint64 codcli, const QString &usuario);

// Whether the register checks the fields before saving (cadparametos.CriticaCadCli "S").
bool criticarCampos();

// Whether another member of the organisation than `exceto` holds the document `documento`.
bool documentoEmOutroMembro(const QString &usuario, const QString &documento, std::optional<qint64> exceto);

// The municipality of that code, its name as stored.
std::optional<Municipio> municipio(qint64 id);
// The first municipality's code of that name (in upper case) and state.
std::optional<qint64> municipioPorNome(const QString &nome, const QString &uf);

// The organisation's address as "Endereço , Número , Cidade , UF": the row of cadempresa whose
// document, without ".", "-", "/" and blanks, is the login's key. Empty without one.
QString enderecoDaOrganizacao(const QString &chave);

// The cities of the organisation's members, in order.
QStringList cidades(const QString &usuario);

} // namespace Membros
