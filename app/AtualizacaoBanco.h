#pragma once

#include <QSqlQuery>
#include <QString>

class QWidget;
class Configuracao;

// The database update of the "Sobre" menu: converts every table to MyISAM (but those of the
// queue sender, which need transactions, the queue, the record of what was sent and the
// schema's version: Esquema::tabelasEmInnoDB; on a Galera cluster none), then downloads
// the update script over HTTPS from the configured address and runs each of its lines once.
class AtualizacaoBanco
{
public:
    struct Consultas
    {
        QSqlQuery &qryTables;
        QSqlQuery &qryCorrigeEstoque;
        QSqlQuery &qryInsert;
    };

    // Address of the script: the update address followed by "sistema/at.txt".
    static QString enderecoScript(const QString &enderecoAtualizacao);

    // Asks first; returns true when the script ran (the closing message was shown).
    static bool executar(QWidget *pai, const Configuracao &cfg, const Consultas &consultas);
};
