#include "EmpresaConsultar.h"

#include "Configuracao.h"
#include "Download.h"
#include "Windows1252.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

namespace {

const QString kPagina = QStringLiteral("/buscacnpj.aspx");
constexpr int kLinhas = 13;

// UTF-8 when the bytes are valid UTF-8; otherwise the single-byte text of older services.
QString decodificar(const QByteArray &corpo)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = utf8.decode(corpo);
    return utf8.hasError() ? Windows1252::deBytes(corpo) : texto;
}

} // namespace

TEmpresaConsultar::TEmpresaConsultar()
    : TEmpresaConsultar(configuracao().hostConsultaEmpresa(), configuracao().certificadosConsultaEmpresa())
{
}

TEmpresaConsultar::TEmpresaConsultar(const QString &host, const QString &certificadosCA)
    : m_host(host), m_certificadosCA(certificadosCA)
{
}

QString TEmpresaConsultar::endereco(const QString &host, const QString &cnpj)
{
    const QString servidor = host.trimmed();
    if (servidor.isEmpty())
        throw ErroConsultaEmpresa(
            QStringLiteral("A consulta de CNPJ não está configurada: informe o servidor "
                           "da consulta em Empresas/HostConsulta."));
    // Only a host with an optional port: anything that would change the page asked for (a
    // path, a query, a user) is refused.
    QUrl url(QStringLiteral("https://") + servidor + kPagina, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.path() != kPagina ||
        url.hasQuery() || url.hasFragment())
        throw ErroConsultaEmpresa(
            QStringLiteral("O servidor da consulta de CNPJ em Empresas/HostConsulta não é válido: \"%1\".")
                .arg(servidor));
    // The CNPJ goes as typed, "/", "&", "#" and blanks encoded, so the service gets it whole.
    return url.toString(QUrl::FullyEncoded) + QStringLiteral("?cnpj=") +
           QString::fromLatin1(QUrl::toPercentEncoding(cnpj));
}

void TEmpresaConsultar::Consultar(const QString &cnpj)
{
    const QString url = endereco(m_host, cnpj);
    QString erro;
    const std::optional<QByteArray> corpo = Download::obterSeguro(url, m_certificadosCA, &erro);
    if (!corpo)
        throw ErroConsultaEmpresa(QStringLiteral("A consulta do CNPJ falhou. %1").arg(erro));
    lerResposta(*corpo);
}

void TEmpresaConsultar::lerResposta(const QByteArray &corpo)
{
    QStringList linhas = decodificar(corpo).split(QLatin1Char('\n'));
    // A break after the last line ends it; it does not begin another.
    if (linhas.last().isEmpty())
        linhas.removeLast();
    if (linhas.size() < kLinhas)
        throw ErroConsultaEmpresa(
            QStringLiteral("A consulta do CNPJ respondeu com %1 linha(s); a resposta deve ter %2 linhas.")
                .arg(linhas.size())
                .arg(kLinhas));
    for (QString &linha : linhas)
        if (linha.endsWith(QLatin1Char('\r')))
            linha.chop(1);
    QString *const valores[kLinhas] = {&Status,          &m_linha2,      &RazaoSocial,        &DataAbertura,
                                       &EnderecoEmpresa, &NumeroEmpresa, &ComplementoEmpresa, &BairroEmpresa,
                                       &CidadeEmpresa,   &UFEmpresa,     &CEPEmpresa,         &m_linha12,
                                       &NomeFantasia};
    for (int i = 0; i < kLinhas; ++i)
        *valores[i] = linhas.at(i);
}
