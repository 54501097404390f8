-- The demonstration's sent history: a few of DEMO's lots over the last week, in the states a
-- real sending leaves, so that "Mensagens Enviadas" and its chart have something to show.
-- Loaded by `varuno-db demo` after demo.sql, never by the suite (its window tests number
-- their own headers). Texts as the history keeps them: without accents.

INSERT INTO cadhistoricomensagem (mensagem, data, hora, codfunc, qtd, usuario)
VALUES ('Reuniao de pais nesta sexta as 19h na quadra da escola.', CURDATE() - INTERVAL 6 DAY, '08:15:00', 2, 4, 'DEMO');
SET @h = LAST_INSERT_ID();
INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, status, CodUsuario, Usuario)
VALUES (@h, 'Reuniao de pais nesta sexta as 19h na quadra da escola.', '(86)99912-3456', '08:15:02', 'Entregue', '2', 'DEMO'),
       (@h, 'Reuniao de pais nesta sexta as 19h na quadra da escola.', '(86)99912-3400', '08:15:05', 'Entregue', '2', 'DEMO'),
       (@h, 'Reuniao de pais nesta sexta as 19h na quadra da escola.', '(86)99100-2233', '08:15:08', 'Entregue', '2', 'DEMO'),
       (@h, 'Reuniao de pais nesta sexta as 19h na quadra da escola.', '(86)98845-1299', '08:15:11', 'Não entregue', '2', 'DEMO');

INSERT INTO cadhistoricomensagem (mensagem, data, hora, codfunc, qtd, usuario)
VALUES ('Campanha de vacinacao na escola amanha das 8h as 12h. Traga a carteirinha.', CURDATE() - INTERVAL 4 DAY, '14:02:00', 2, 3, 'DEMO');
SET @h = LAST_INSERT_ID();
INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, status, CodUsuario, Usuario)
VALUES (@h, 'Campanha de vacinacao na escola amanha das 8h as 12h. Traga a carteirinha.', '(86)99912-3456', '14:02:03', 'Entregue', '2', 'DEMO'),
       (@h, 'Campanha de vacinacao na escola amanha das 8h as 12h. Traga a carteirinha.', '(86)99400-1122', '14:02:06', 'Entregue', '2', 'DEMO'),
       (@h, 'Campanha de vacinacao na escola amanha das 8h as 12h. Traga a carteirinha.', '(86)98123-4567', '14:02:09', 'Enviado', '2', 'DEMO');

INSERT INTO cadhistoricomensagem (mensagem, data, hora, codfunc, qtd, usuario)
VALUES ('Nao havera aula na segunda-feira por causa do feriado.', CURDATE() - INTERVAL 2 DAY, '10:30:00', 2, 3, 'DEMO');
SET @h = LAST_INSERT_ID();
INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, status, CodUsuario, Usuario)
VALUES (@h, 'Nao havera aula na segunda-feira por causa do feriado.', '(86)99912-3400', '10:30:02', 'Entregue', '2', 'DEMO'),
       (@h, 'Nao havera aula na segunda-feira por causa do feriado.', '(86)99100-2233', '10:30:05', 'Entregue', '2', 'DEMO'),
       (@h, 'Nao havera aula na segunda-feira por causa do feriado.', '(86)98845-1299', '10:30:08', 'Falhou', '2', 'DEMO');

INSERT INTO cadhistoricomensagem (mensagem, data, hora, codfunc, qtd, usuario)
VALUES ('Lembrete: entrega dos boletins no sabado das 9h as 11h.', CURDATE() - INTERVAL 1 DAY, '16:45:00', 2, 4, 'DEMO');
SET @h = LAST_INSERT_ID();
INSERT INTO cadhistoricomensagemitens (codmensagem, mensagem, telefone, hora, status, CodUsuario, Usuario)
VALUES (@h, 'Lembrete: entrega dos boletins no sabado das 9h as 11h.', '(86)99912-3456', '16:45:02', 'Entregue', '2', 'DEMO'),
       (@h, 'Lembrete: entrega dos boletins no sabado das 9h as 11h.', '(86)99400-1122', '16:45:05', 'Entregue', '2', 'DEMO'),
       (@h, 'Lembrete: entrega dos boletins no sabado das 9h as 11h.', '(86)98123-4567', '16:45:08', 'Enviado', '2', 'DEMO'),
       (@h, 'Lembrete: entrega dos boletins no sabado das 9h as 11h.', '(86)98845-1299', '16:45:11', 'Não entregue', '2', 'DEMO');
