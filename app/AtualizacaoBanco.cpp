#include "AtualizacaoBanco.h"

#include "Conexao.h"
#include "Configuracao.h"
#include "Dialogos.h"
#include "Download.h"
#include "Esquema.h"
#include "ScriptAtualizacao.h"

#include <QFile>

QString AtualizacaoBanco::enderecoScript(const QString &enderecoAtualizacao)
{
    QString base = enderecoAtualizacao.trimmed();
    if (base.isEmpty())
        return QString();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("sistema/at.txt");
}

bool AtualizacaoBanco::executar(QWidget *pai, const Configuracao &cfg, const Consultas &consultas)
{
    if (dialogos().perguntar(pai, QStringLiteral("Deseja atualizar o banco de dados?"),
                             QStringLiteral("Atenção"), Dialogos::Icone::Pergunta,
                             {Dialogos::Botao::Sim, Dialogos::Botao::Nao}) != Dialogos::Botao::Sim)
        return false;

    QStringList tabelas;
    try {
        // A Galera cluster would replicate no row of a MyISAM table: there every table stays.
        if (!Conexao::emCluster())
            Conexao::executar(consultas.qryTables, QStringLiteral("SHOW TABLES"), {}, Conexao::Tipo::Leitura);
        while (consultas.qryTables.next())
            tabelas << consultas.qryTables.value(0).toString();
    } catch (const Conexao::ErroBanco &) {
        // no table to convert; the script still runs
    }
    consultas.qryTables.finish();
    for (const QString &tabela : tabelas) {
        // The tables written in transactions, the queue and the record stay as they are.
        if (Esquema::tabelasEmInnoDB().contains(tabela, Qt::CaseInsensitive))
            continue;
        // A failing table (a view, a table in use) is skipped.
        try {
            Conexao::executar(consultas.qryCorrigeEstoque,
                              QStringLiteral("ALTER TABLE ") + Esquema::identificador(tabela) +
                                  QStringLiteral(" ENGINE = MyISAM"),
                              {}, Conexao::Tipo::Escrita);
        } catch (const Conexao::ErroBanco &) {
        }
    }
    consultas.qryCorrigeEstoque.finish();

    // The script runs only when it came whole over a verified TLS connection from the
    // configured server.
    const QString destino = cfg.caminhoLocal(QStringLiteral("c:\\bkp\\at.txt"));
    QFile::remove(destino);
    const QString endereco = enderecoScript(cfg.enderecoAtualizacao());
    if (endereco.isEmpty() ||
        !Download::baixarSeguro(endereco, destino, cfg.certificadosAtualizacao(), nullptr))
        return false;
    QFile script(destino);
    if (!script.open(QIODevice::ReadOnly))
        return false;
    const QStringList comandos = ScriptAtualizacao::comandos(script.readAll());
    for (const QString &comando : comandos) {
        try {
            Conexao::executar(consultas.qryInsert, comando, {}, Conexao::Tipo::Escrita);
        } catch (const Conexao::ErroBanco &) {
            // an error on one line does not stop the others
        }
    }
    consultas.qryInsert.finish();

    dialogos().mensagem(pai,
                        QStringLiteral("Banco atualizado com sucesso!!!\n"
                                       "Preferivelmente saia do sistema e o acesse logo em seguida."),
                        QStringLiteral("Atenção"), Dialogos::Icone::Aviso);
    return true;
}
