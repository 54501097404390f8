#pragma once

#include "Erro.h"

#include <QByteArray>
#include <QString>

// A company lookup that gave no answer to read; the text is shown to the operator as it is.
class ErroConsultaEmpresa : public Erro
{
public:
    using Erro::Erro;
};

// Asks the company lookup service about one CNPJ:
//   GET https://<host>/buscacnpj.aspx?cnpj=<the CNPJ, URL-encoded>
// The service answers plain text (UTF-8, or Windows-1252 when it is not valid UTF-8) whose
// first thirteen lines, ended by CR LF or LF, are the values below in this order; line 1 is
// "OK" for a company found, otherwise a message for the operator.
class TEmpresaConsultar
{
public:
    // The service of the settings: Empresas/HostConsulta ("host" or "host:port") and
    // Empresas/CertificadosCA (the authorities of its certificate; empty: the system's).
    TEmpresaConsultar();
    TEmpresaConsultar(const QString &host, const QString &certificadosCA);

    // Asks about `cnpj`, sent as passed (punctuation included), and fills the values. Throws
    // ErroConsultaEmpresa when the host is not set or not valid, the request fails (network,
    // time limit, untrusted certificate, a redirect away from HTTPS, an error status) or the
    // answer has fewer than thirteen lines; the values are then left as they were.
    // Reads no setting and touches no widget: it may run on a worker thread.
    void Consultar(const QString &cnpj);

    // The address asked for `cnpj`; throws ErroConsultaEmpresa for an empty or invalid host.
    static QString endereco(const QString &host, const QString &cnpj);

    QString Status;             // line 1
    QString RazaoSocial;        // line 3
    QString DataAbertura;       // line 4
    QString EnderecoEmpresa;    // line 5
    QString NumeroEmpresa;      // line 6
    QString ComplementoEmpresa; // line 7
    QString BairroEmpresa;      // line 8
    QString CidadeEmpresa;      // line 9
    QString UFEmpresa;          // line 10
    QString CEPEmpresa;         // line 11
    QString NomeFantasia;       // line 13

private:
    void lerResposta(const QByteArray &corpo);

    QString m_host;
    QString m_certificadosCA;
    // Lines 2 and 12: the service's, of no use to the member record.
    QString m_linha2;
    QString m_linha12;
};
