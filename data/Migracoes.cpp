// The schema's history: one numbered migration per change, run once by every database that
// lacks it (Esquema::atualizar, below the list).
//
// To change the schema, add one entry at the end of `migracoes()` with the next number: its
// statements, and a `passo` only when the change depends on what a database holds. Never edit
// an entry that has shipped (databases that ran it would never see the edit): correct it with
// a new one. Every statement must be safe to run again on a database it already changed.
#include "Esquema.h"

#include <QFile>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSqlQuery>

namespace Esquema {

namespace {

QSqlQuery rodar(const QString &conexao, const QString &sql, const QVariantList &valores = {},
                Conexao::Tipo tipo = Conexao::Tipo::Escrita)
{
    return Conexao::consulta(conexao, sql, valores, tipo);
}

int inteiro(const QString &conexao, const QString &sql, const QVariantList &valores = {})
{
    QSqlQuery qry = rodar(conexao, sql, valores, Conexao::Tipo::Leitura);
    return qry.next() ? qry.value(0).toInt() : 0;
}

QStringList lista(const QString &conexao, const QString &sql)
{
    QSqlQuery qry = rodar(conexao, sql, {}, Conexao::Tipo::Leitura);
    QStringList valores;
    while (qry.next())
        valores << qry.value(0).toString();
    return valores;
}

// The user code was 60 characters wide in the older installations' tables: widened where it is
// narrower (never narrowed: a wider column keeps its rows whole).
void alargarCodigoDeUsuario(const QString &conexao)
{
    for (const auto &[tabela, coluna] : colunasDeCodigoDeUsuario()) {
        if (inteiro(conexao,
                    QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                   "DATABASE() AND TABLE_NAME = ? AND COLUMN_NAME = ? AND "
                                   "CHARACTER_MAXIMUM_LENGTH < ?"),
                    {tabela, coluna, LarguraCodigoUsuario}) > 0)
            rodar(conexao, QStringLiteral("ALTER TABLE %1 MODIFY %2 varchar(%3) DEFAULT NULL")
                               .arg(identificador(tabela), identificador(coluna))
                               .arg(LarguraCodigoUsuario));
    }
}

// Tables of a sender that did not tie its claims to their row's content yet: they learn it, and
// the claims already made take the content of their row as it stands.
void conteudoNasTabelasDoRemetente(const QString &conexao)
{
    const QStringList tabelas =
        lista(conexao, QStringLiteral("SELECT t.TABLE_NAME FROM information_schema.TABLES t "
                                      "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME IN "
                                      "('MensagensTokenReservas', 'MensagensTokenEnviadas', "
                                      "'MensagensTokenFalhas') AND NOT EXISTS (SELECT 1 FROM "
                                      "information_schema.COLUMNS c WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA "
                                      "AND c.TABLE_NAME = t.TABLE_NAME AND c.COLUMN_NAME = 'Conteudo')"));
    for (const QString &tabela : tabelas) {
        QString alteracao =
            QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS Conteudo char(32) DEFAULT NULL")
                .arg(identificador(tabela));
        if (tabela == QLatin1String("MensagensTokenEnviadas"))
            alteracao += QStringLiteral(", DROP INDEX IF EXISTS ux_enviadas_envio, "
                                        "ADD UNIQUE KEY ux_enviadas_envio (id, Remetente, Conteudo)");
        else if (tabela == QLatin1String("MensagensTokenFalhas"))
            alteracao += QStringLiteral(", DROP INDEX IF EXISTS ux_falhas_envio, "
                                        "ADD UNIQUE KEY ux_falhas_envio (id, Remetente, Conteudo)");
        rodar(conexao, alteracao);
    }
    rodar(conexao, QStringLiteral("UPDATE MensagensTokenReservas r JOIN MensagensToken t ON t.id = r.id "
                                  "SET r.Conteudo = %1 WHERE r.Conteudo IS NULL")
                       .arg(conteudoDaFila(QStringLiteral("t."))));
}

// The sender writes an outcome and its log row in one transaction: its tables are InnoDB again
// where the database update of an earlier version made every table MyISAM.
void tabelasTransacionaisEmInnoDB(const QString &conexao)
{
    for (const QString &tabela : tabelasTransacionais())
        if (inteiro(conexao,
                    QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                   "DATABASE() AND TABLE_NAME = ? AND ENGINE <> 'InnoDB'"),
                    {tabela}) > 0)
            rodar(conexao, QStringLiteral("ALTER TABLE %1 ENGINE = InnoDB").arg(identificador(tabela)));
}

// The queue, the record and the schema's version are InnoDB as well: a Galera cluster
// replicates no other engine's rows, and the lots go into an InnoDB queue without locking it.
void tabelasEmInnoDBConvertidas(const QString &conexao)
{
    for (const QString &tabela : tabelasEmInnoDB())
        if (inteiro(conexao,
                    QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                   "DATABASE() AND TABLE_NAME = ? AND ENGINE <> 'InnoDB'"),
                    {tabela}) > 0)
            rodar(conexao, QStringLiteral("ALTER TABLE %1 ENGINE = InnoDB").arg(identificador(tabela)));
}

} // namespace

const QList<Migracao> &migracoes()
{
    static const QList<Migracao> lista = {
        {1,
         QStringLiteral("as tabelas do sistema"),
         comandosDoScript(scriptEmbutido(QStringLiteral("migracao-001.sql"))),
         {}},
        {2, QStringLiteral("o código do usuário com 90 caracteres"), {}, alargarCodigoDeUsuario},
        {3,
         QStringLiteral("as chaves das tabelas que o sistema não criava"),
         {
             QStringLiteral(
                 "ALTER TABLE `cadhistoricomensagemitens` ADD KEY IF NOT EXISTS `ix_itens_mensagem` "
                 "(`codmensagem`), ADD KEY IF NOT EXISTS `ix_itens_usuario` (`Usuario`)"),
             // The queue's rows had no key of their own: the sender claims them by `id`.
             QStringLiteral("ALTER TABLE `MensagensToken` ADD COLUMN IF NOT EXISTS `id` int(11) NOT NULL "
                            "AUTO_INCREMENT PRIMARY KEY"),
             QStringLiteral(
                 "ALTER TABLE `MensagensToken` ADD KEY IF NOT EXISTS `ix_token_prioridade` "
                 "(`Prioridade`), ADD KEY IF NOT EXISTS `ix_token_fila` (`Prioridade` DESC, `id`)"),
             // Fails on a table holding a number twice: the member register relies on the key.
             QStringLiteral("ALTER TABLE `Telefone` ADD UNIQUE KEY IF NOT EXISTS `ux_telefone` (`Telefone`)"),
             QStringLiteral("ALTER TABLE `login` ADD KEY IF NOT EXISTS `ix_login_usuario` (`usuario`)"),
             QStringLiteral("ALTER TABLE `cadusuario` ADD KEY IF NOT EXISTS `ix_usuario_login` (`login`)"),
             QStringLiteral(
                 "ALTER TABLE `cadcliente` ADD KEY IF NOT EXISTS `ix_cliente_usuario` (`usuario`), "
                 "ADD KEY IF NOT EXISTS `ix_cliente_cidade` (`usuario`, `cidade`, `uf`)"),
             QStringLiteral(
                 "ALTER TABLE `cadmatricula` ADD KEY IF NOT EXISTS `ix_matricula_turma` "
                 "(`codturma`, `periodoletivo`), ADD KEY IF NOT EXISTS `ix_matricula_cliente` (`codcli`)"),
             QStringLiteral("ALTER TABLE `u_nfe_municipios` ADD PRIMARY KEY IF NOT EXISTS (`id`), "
                            "ADD KEY IF NOT EXISTS `ix_municipio_nome` (`nome`)"),
         },
         {}},
        {4,
         QStringLiteral("o conteúdo de cada linha nas tabelas do remetente"),
         {},
         conteudoNasTabelasDoRemetente},
        {5,
         QStringLiteral("os relatórios de entrega do gateway no registro de enviadas"),
         {QStringLiteral("ALTER TABLE `MensagensTokenEnviadas` ADD COLUMN IF NOT EXISTS `Relatorio` int(11) "
                         "DEFAULT NULL, "
                         "ADD COLUMN IF NOT EXISTS `RelatorioEm` datetime(3) DEFAULT NULL, "
                         "ADD COLUMN IF NOT EXISTS `RelatorioResposta` varchar(255) DEFAULT NULL, "
                         "ADD INDEX IF NOT EXISTS `ix_enviadas_id` (`id`, `codenvio`)")},
         {}},
        {6, QStringLiteral("as tabelas do remetente em InnoDB"), {}, tabelasTransacionaisEmInnoDB},
        {7,
         QStringLiteral("as chaves do gráfico das mensagens enviadas"),
         // The day counts of the sent history read the login's headers of a period and, per
         // header, its items' states, from these keys alone.
         {QStringLiteral(
              "ALTER TABLE `cadhistoricomensagem` ADD KEY IF NOT EXISTS `ix_historico_usuario_data` "
              "(`usuario`, `data`, `codmensagem`)"),
          QStringLiteral("ALTER TABLE `cadhistoricomensagemitens` ADD KEY IF NOT EXISTS "
                         "`ix_itens_mensagem_status` (`codmensagem`, `status`)")},
         {}},
        {8,
         QStringLiteral("as respostas recebidas e a lista de quem pediu para sair"),
         {
             // A reply as it arrived: the number as the sender showed it and in the history's form,
             // its owner (NULL: no organisation sent to it), the history item it answers, and a
             // digest of sender, time and text so that a message read twice from the SIM is kept
             // once.
             QStringLiteral("CREATE TABLE IF NOT EXISTS `cadmensagemrecebida` ("
                            "`codrecebida` int(11) NOT NULL AUTO_INCREMENT, "
                            "`usuario` varchar(60) DEFAULT NULL, "
                            "`telefone` varchar(25) DEFAULT NULL, "
                            "`remetente` varchar(40) DEFAULT NULL, "
                            "`texto` text CHARACTER SET utf8mb4 DEFAULT NULL, "
                            "`recebidaem` datetime NOT NULL, "
                            "`gravadaem` datetime NOT NULL, "
                            "`rota` varchar(20) NOT NULL, "
                            "`codmensagemitem` int(11) DEFAULT NULL, "
                            "`lida` char(1) NOT NULL DEFAULT 'N', "
                            "`lidaem` datetime DEFAULT NULL, "
                            "`conteudo` char(32) NOT NULL, "
                            "PRIMARY KEY (`codrecebida`), "
                            "UNIQUE KEY `ux_recebida_conteudo` (`conteudo`), "
                            "KEY `ix_recebida_usuario` (`usuario`, `recebidaem`), "
                            "KEY `ix_recebida_telefone` (`telefone`)"
                            ") ENGINE=InnoDB DEFAULT CHARSET=latin1"),
             // One row each time a number went on an organisation's list: since when, by which
             // route, and its evidence (the reply, or the reason of whoever put it by hand); the
             // row stays when the number comes off (`ate`, with the reply or reason of that).
             QStringLiteral("CREATE TABLE IF NOT EXISTS `caddescadastro` ("
                            "`coddescadastro` int(11) NOT NULL AUTO_INCREMENT, "
                            "`usuario` varchar(60) DEFAULT NULL, "
                            "`telefone` varchar(25) NOT NULL, "
                            "`desde` datetime NOT NULL, "
                            "`rota` varchar(20) NOT NULL, "
                            "`codrecebida` int(11) DEFAULT NULL, "
                            "`motivo` varchar(1000) CHARACTER SET utf8mb4 DEFAULT NULL, "
                            "`codusuario` varchar(90) DEFAULT NULL, "
                            "`ate` datetime DEFAULT NULL, "
                            "`codrecebidasaida` int(11) DEFAULT NULL, "
                            "`motivosaida` varchar(1000) CHARACTER SET utf8mb4 DEFAULT NULL, "
                            "`codusuariosaida` varchar(90) DEFAULT NULL, "
                            "PRIMARY KEY (`coddescadastro`), "
                            "KEY `ix_descadastro_numero` (`usuario`, `telefone`, `ate`)"
                            ") ENGINE=InnoDB DEFAULT CHARSET=latin1"),
             // A reply's owner is the last sending to its number, through either record.
             QStringLiteral(
                 "ALTER TABLE `cadhistoricomensagemitens` ADD KEY IF NOT EXISTS `ix_itens_telefone` "
                 "(`telefone`)"),
             QStringLiteral(
                 "ALTER TABLE `MensagensTokenEnviadas` ADD KEY IF NOT EXISTS `ix_enviadas_telefone` "
                 "(`telefone`, `EnviadaEm`)"),
         },
         {}},
        {9,
         QStringLiteral("a contagem diária de cada modem"),
         // The SMS parts each modem (by its IMEI) sent on each day of the installation's time
         // zone: every program sending through the modem counts here before it sends.
         {QStringLiteral("CREATE TABLE IF NOT EXISTS `ContagemModem` (\n"
                         "  `IMEI` varchar(20) NOT NULL,\n"
                         "  `Dia` date NOT NULL,\n"
                         "  `Partes` int(11) NOT NULL DEFAULT 0,\n"
                         "  PRIMARY KEY (`IMEI`, `Dia`)\n"
                         ") ENGINE=MyISAM DEFAULT CHARSET=latin1")},
         {}},
        // An item is linked to its queue row by the row's id and the digest of its content,
        // which a row taking the same id after the queue was emptied does not repeat; a modem's
        // delivery report is matched by the route that sent the SMS (workstation and modem).
        {10,
         QStringLiteral("a rota de cada envio e o conteúdo da linha da fila no histórico"),
         {QStringLiteral("ALTER TABLE `cadhistoricomensagemenvio` "
                         "ADD COLUMN IF NOT EXISTS `conteudofila` char(32) DEFAULT NULL, "
                         "ADD COLUMN IF NOT EXISTS `rota` varchar(200) DEFAULT NULL, "
                         "DROP INDEX IF EXISTS `ux_envio_fila`, "
                         "ADD KEY IF NOT EXISTS `ix_envio_fila` (`idfila`, `conteudofila`), "
                         "ADD KEY IF NOT EXISTS `ix_envio_rota` (`rota`, `referencia`, `enviadoem`)")},
         {}},
        {11,
         QStringLiteral("os textos das mensagens com até 1000 caracteres"),
         {
             // A concatenated message is a long text: templates and the record keep it whole,
             // as the queue and the send logs already do.
             QStringLiteral("ALTER TABLE `cadmensagemsms` MODIFY `mensagem` varchar(1000) DEFAULT NULL"),
             QStringLiteral("ALTER TABLE `cadhistoricomensagem` MODIFY `mensagem` varchar(1000) DEFAULT NULL"),
             QStringLiteral("ALTER TABLE `cadhistoricomensagemitens` MODIFY `mensagem` varchar(1000) DEFAULT NULL"),
         },
         {}},
        {12,
         QStringLiteral("o horário de envio das linhas da fila"),
         // A row of a lot scheduled for later leaves from this moment on (UTC, as the sender's
         // other times); other programs' rows leave it empty and go as before.
         {QStringLiteral(
             "ALTER TABLE `MensagensToken` ADD COLUMN IF NOT EXISTS `EnviarApos` datetime DEFAULT NULL")},
         {}},
        // A long text goes as several SMS and stays one item and one queue row: each SMS (part)
        // keeps its reference and its own report, and the item is decided by all of them.
        {13,
         QStringLiteral("as partes de cada mensagem e os relatórios de cada parte"),
         {
             // The SMS of a history item: the modem's reference of each (matched with the route
             // and time of the item's send), and the last report of each.
             QStringLiteral("CREATE TABLE IF NOT EXISTS `cadhistoricomensagemparte` ("
                            "`codmensagemitem` int(11) NOT NULL, "
                            "`parte` int(11) NOT NULL, "
                            "`referencia` int(11) DEFAULT NULL, "
                            "`relatorioem` datetime DEFAULT NULL, "
                            "`statusrelatorio` int(11) DEFAULT NULL, "
                            "`situacao` varchar(20) DEFAULT NULL, "
                            "PRIMARY KEY (`codmensagemitem`, `parte`), "
                            "KEY `ix_parte_referencia` (`referencia`, `codmensagemitem`)"
                            ") ENGINE=MyISAM DEFAULT CHARSET=latin1"),
             // How many SMS the item went as (empty: one, as every item before).
             QStringLiteral("ALTER TABLE `cadhistoricomensagemenvio` ADD COLUMN IF NOT EXISTS `partes` int(11) "
                            "DEFAULT NULL"),
             // The sends before this one are one SMS each, matched as they were.
             QStringLiteral("INSERT IGNORE INTO `cadhistoricomensagemparte` (`codmensagemitem`, `parte`, "
                            "`referencia`, `relatorioem`, `statusrelatorio`) "
                            "SELECT `codmensagemitem`, 1, `referencia`, `relatorioem`, `statusrelatorio` FROM `cadhistoricomensagemenvio` WHERE `referencia` IS NOT NULL"),
             // The queue sender's sent log: how many SMS the route made of the row, and the
             // report of each.
             QStringLiteral("ALTER TABLE `MensagensTokenEnviadas` ADD COLUMN IF NOT EXISTS `Partes` int(11) "
                            "DEFAULT NULL"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS `PartesMensagensTokenEnviadas` ("
                            "`codenvio` int(11) NOT NULL, "
                            "`Parte` int(11) NOT NULL, "
                            "`Situacao` varchar(20) DEFAULT NULL, "
                            "`Status` int(11) DEFAULT NULL, "
                            "`RelatorioEm` datetime(3) DEFAULT NULL, "
                            "PRIMARY KEY (`codenvio`, `Parte`)"
                            ") ENGINE=InnoDB DEFAULT CHARSET=latin1"),
         },
         {}},
        {14,
         QStringLiteral("os lotes agendados do histórico"),
         // The moment (UTC) a lot put into the queue was scheduled for, while it may still be
         // cancelled.
         {QStringLiteral("CREATE TABLE IF NOT EXISTS `cadhistoricomensagemagenda` (\n"
                         "  `codmensagem` int(11) NOT NULL,\n"
                         "  `enviarapos` datetime NOT NULL,\n"
                         "  PRIMARY KEY (`codmensagem`)\n"
                         ") ENGINE=MyISAM DEFAULT CHARSET=latin1")},
         {}},
        {15, QStringLiteral("a fila, o histórico e a versão do esquema em InnoDB"), {}, tabelasEmInnoDBConvertidas},
        // On a modem's route every row of a lot to one number goes through one sender, so that
        // a reply comes back to the SIM that wrote: the sender of each pair (the lot as the
        // digest of the row without its number) and since when, and until when each such
        // sender is present. InnoDB: the pair's key decides between two senders at once.
        {16,
         QStringLiteral("o remetente de cada número de um lote"),
         {QStringLiteral("CREATE TABLE IF NOT EXISTS `MensagensTokenNumeros` (\n"
                         "  `Lote` char(32) NOT NULL,\n"
                         "  `telefone` varchar(20) NOT NULL,\n"
                         "  `Remetente` varchar(120) NOT NULL,\n"
                         "  `Desde` datetime(3) NOT NULL,\n"
                         "  PRIMARY KEY (`Lote`, `telefone`),\n"
                         "  KEY `ix_numeros_remetente` (`Remetente`)\n"
                         ") ENGINE=InnoDB DEFAULT CHARSET=latin1"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS `MensagensTokenRemetentes` (\n"
                         "  `Remetente` varchar(120) NOT NULL,\n"
                         "  `Maquina` varchar(60) DEFAULT NULL,\n"
                         "  `Validade` datetime(3) NOT NULL,\n"
                         "  PRIMARY KEY (`Remetente`)\n"
                         ") ENGINE=InnoDB DEFAULT CHARSET=latin1")},
         {}},
        {17,
         QStringLiteral("as partes das respostas longas entregues direto pelo modem"),
         // A part of a long reply that the modem handed over at once ("+CMT:", never stored on
         // the SIM), kept until every part of its message came (or a day after the first), then
         // joined into one reply: the sender, its concatenation reference, count and place, the
         // service centre's time, when it arrived, and the route.
         {QStringLiteral("CREATE TABLE IF NOT EXISTS `cadmensagemrecebidaparte` ("
                         "`codparte` int(11) NOT NULL AUTO_INCREMENT, "
                         "`remetente` varchar(40) NOT NULL, "
                         "`referencia` int(11) NOT NULL, "
                         "`total` int(11) NOT NULL, "
                         "`sequencia` int(11) NOT NULL, "
                         "`texto` text CHARACTER SET utf8mb4 DEFAULT NULL, "
                         "`recebidaem` datetime NOT NULL, "
                         "`chegouem` datetime NOT NULL, "
                         "`rota` varchar(20) NOT NULL, "
                         "PRIMARY KEY (`codparte`), "
                         "UNIQUE KEY `ux_parte` (`rota`, `remetente`, `referencia`, `total`, `sequencia`), "
                         "KEY `ix_parte_chegada` (`chegouem`)"
                         ") ENGINE=InnoDB DEFAULT CHARSET=latin1")},
         {}},
    };
    return lista;
}

int versaoAtual()
{
    return migracoes().last().versao;
}

int versaoDoBanco(const QString &conexao)
{
    // Asked of information_schema first, so that nothing fails on a database without the table:
    // a failed statement would cost the connection's other open results their rows.
    if (inteiro(conexao, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                        "DATABASE() AND TABLE_NAME = 'VersaoEsquema'")) == 0)
        return 0;
    return inteiro(conexao, QStringLiteral("SELECT COALESCE(MAX(versao), 0) FROM VersaoEsquema"));
}

namespace {

// A Galera cluster replicates the rows of InnoDB tables only: there every table of the
// database is InnoDB, whatever the migrations or an earlier database update made it.
void tudoEmInnoDBNoCluster(const QString &conexao)
{
    if (!Conexao::emCluster(conexao))
        return;
    for (const QString &tabela :
         lista(conexao, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                       "DATABASE() AND TABLE_TYPE = 'BASE TABLE' AND ENGINE <> 'InnoDB'")))
        rodar(conexao, QStringLiteral("ALTER TABLE %1 ENGINE = InnoDB").arg(identificador(tabela)));
}

} // namespace

Atualizacao atualizar(const QString &conexao)
{
    Atualizacao feito;
    feito.de = feito.para = versaoDoBanco(conexao);
    if (feito.de >= versaoAtual()) {
        tudoEmInnoDBNoCluster(conexao);
        return feito;
    }
    if (inteiro(conexao, QStringLiteral("SELECT GET_LOCK(CONCAT('varuno-esquema.', DATABASE()), 600)")) != 1)
        throw Conexao::ErroBanco(
            QStringLiteral("Outra estação está atualizando o esquema do banco de dados há "
                           "mais de dez minutos."));
    const auto soltar = qScopeGuard([&conexao] {
        try {
            rodar(conexao, QStringLiteral("SELECT RELEASE_LOCK(CONCAT('varuno-esquema.', DATABASE()))"), {},
                  Conexao::Tipo::Leitura);
        } catch (const Conexao::ErroBanco &) {
            // a lost connection has let the lock go with it
        }
    });
    // On a cluster the tables are InnoDB from their creation, so that the rows a migration
    // writes into them reach every node.
    const bool cluster = Conexao::emCluster(conexao);
    const auto noServidor = [cluster](const QString &comando) {
        static const QRegularExpression criacao(QStringLiteral("\\bCREATE\\s+TABLE\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression myisam(QStringLiteral("\\bENGINE\\s*=\\s*MyISAM\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
        if (!cluster || !criacao.match(comando).hasMatch())
            return comando;
        return QString(comando).replace(myisam, QStringLiteral("ENGINE=InnoDB"));
    };
    rodar(conexao, QStringLiteral("CREATE TABLE IF NOT EXISTS `VersaoEsquema` (\n"
                                  "  `versao` int(11) NOT NULL,\n"
                                  "  `descricao` varchar(200) DEFAULT NULL,\n"
                                  "  `aplicadaem` datetime DEFAULT NULL,\n"
                                  "  PRIMARY KEY (`versao`)\n"
                                  ") ENGINE=InnoDB DEFAULT CHARSET=latin1"));
    // Another workstation may have run some of them while this one waited for the lock.
    feito.de = feito.para = versaoDoBanco(conexao);
    for (const Migracao &m : migracoes()) {
        if (m.versao <= feito.para)
            continue;
        try {
            for (const QString &comando : m.comandos)
                rodar(conexao, noServidor(comando));
            if (m.passo)
                m.passo(conexao);
            rodar(conexao,
                  QStringLiteral(
                      "INSERT INTO VersaoEsquema (versao, descricao, aplicadaem) VALUES (?, ?, NOW())"),
                  {m.versao, m.descricao});
        } catch (const Conexao::ErroBanco &e) {
            throw Conexao::ErroBanco(QStringLiteral("Migração %1 do esquema (%2): %3")
                                         .arg(m.versao)
                                         .arg(m.descricao, e.mensagem()),
                                     e.incerto());
        }
        feito.para = m.versao;
        feito.feitas << QStringLiteral("%1: %2").arg(m.versao).arg(m.descricao);
    }
    tudoEmInnoDBNoCluster(conexao);
    return feito;
}

} // namespace Esquema
