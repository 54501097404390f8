#pragma once

#include "Erro.h"

#include <QFileDevice>
#include <QHash>
#include <QString>
#include <QStringList>

// The installation's settings file (INI format, "varuno.conf").
//
// Where it lives: beside the executable when a "varuno.conf" is there (a portable install),
// else in the user's configuration folder (~/.config/varuno/varuno.conf on Linux,
// %APPDATA%\varuno\varuno.conf on Windows). VARUNO_CONFIG names another file.
// Every key may be overridden by an environment variable VARUNO_<GROUP>_<KEY> in upper case,
// for example VARUNO_BANCO_HOST for "Banco/Host".
//
// The file may hold passwords; on systems with POSIX permissions it is refused while other
// users can read it.
class Configuracao
{
public:
    // The keys of the file, "Group/Key".
    struct Chave
    {
        const char *nome;
        const char *padrao;
        bool secreta;
    };
    static const Chave Chaves[];

    // Reads the file at `caminho` (empty: the file found as above). Throws
    // ErroConfiguracao when the file holds a password and is readable by others.
    explicit Configuracao(const QString &caminho = QString());

    static QString caminhoPadrao();

    QString caminho() const { return m_caminho; }
    QString valor(const char *chave) const;
    void definir(const char *chave, const QString &valor); // in memory only, for this process
    // Writes `chave` into the file (made with its folder when missing) and keeps it in memory.
    // The rest of the file stays as it was written, comments included; the file is left to
    // its owner alone (0600). False with a reason in `erro` when it cannot be written.
    bool gravar(const char *chave, const QString &valor, QString *erro);
    // A flag key: "S" (also "Sim", "1", "true") is yes, anything else no.
    bool sim(const char *chave) const;

    // Connection
    QString bancoHost() const { return valor("Banco/Host"); }
    QString bancoNome() const { return valor("Banco/Nome"); }
    QString bancoUsuario() const { return valor("Banco/Usuario"); }
    QString bancoSenha() const { return valor("Banco/Senha"); }
    int bancoPorta() const;
    // TLS: the authorities that sign the server's certificate (PEM; empty: the system's), the
    // client certificate and key for a server that asks for one, TLS even on this machine,
    // and a plain connection allowed to a legacy server.
    QString bancoCertificadosCA() const { return valor("Banco/CertificadosCA"); }
    QString bancoCertificadoCliente() const { return valor("Banco/CertificadoCliente"); }
    QString bancoChaveCliente() const { return valor("Banco/ChaveCliente"); }
    bool bancoExigirTLS() const { return sim("Banco/ExigirTLS"); }
    bool bancoPermitirSemTLS() const { return sim("Banco/PermitirSemTLS"); }

    // Installation
    QString chaveAES() const { return valor("Seguranca/ChaveAES"); }
    QString senhaInicial() const { return valor("Seguranca/SenhaInicial"); }
    QString siteFabricante() const { return valor("Fabricante/Site"); }
    QString telefoneFabricante() const { return valor("Fabricante/Telefone"); }
    QString enderecoAtualizacao() const { return valor("Atualizacao/Endereco"); }
    QString certificadosAtualizacao() const { return valor("Atualizacao/CertificadosCA"); }
    QString empresaPrioritaria() const { return valor("Empresas/EmpresaPrioritaria"); }
    QString empresaTelefonesAvulsos() const { return valor("Empresas/EmpresaTelefonesAvulsos"); }
    // Whether a stored ten-digit mobile is dialled with a 9 before its local number.
    bool nonoDigito() const { return sim("Telefones/NonoDigito"); }
    // The company lookup's server ("host" or "host:port", reached over HTTPS) and the
    // authorities that sign its certificate (PEM; empty: the system's list).
    QString hostConsultaEmpresa() const { return valor("Empresas/HostConsulta"); }
    QString certificadosConsultaEmpresa() const { return valor("Empresas/CertificadosCA"); }
    // Folder of the SIM listing file: the data folder unless the key names another.
    QString pastaListagem() const;
    // The bulk e-mail's sender address, and the authorities that sign the mail server's
    // certificate (PEM; empty: the system's list).
    QString remetenteEmail() const { return valor("Email/Remetente"); }
    QString certificadosEmail() const { return valor("Email/CertificadosCA"); }
    // The school periods (cadmatricula.periodoletivo) of the batch window's two lists.
    QString periodoLista() const { return valor("Escola/PeriodoLista"); }
    QString periodoAniversariantes() const { return valor("Escola/PeriodoAniversariantes"); }
    QString pastaDados() const;
    QStringList portasExtras() const;

    // A path written for Windows ("C:\Orvale\x.txt"). On Windows it stays as it is;
    // elsewhere the drive letter maps to the data folder: <pastaDados>/Orvale/x.txt.
    QString caminhoLocal(const QString &caminhoWindows) const;

private:
    QString m_caminho;
    QHash<QString, QString> m_valores;
};

// The data folder and the files the program writes there (member spreadsheets, send files, the
// SIM listing) hold members' personal data: only their owner may read them.
inline constexpr QFileDevice::Permissions PermissoesPrivadas =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates `pasta` with every missing folder above it, each new one open to its owner alone
// (0700); folders that exist stay as they are. False when it cannot be made.
bool criarPastaPrivada(const QString &pasta);

class ErroConfiguracao : public Erro
{
public:
    using Erro::Erro;
};

// The one process-wide settings object, loaded by the application at start.
Configuracao &configuracao();
void definirConfiguracao(const Configuracao &c);
