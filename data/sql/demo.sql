-- Demonstration data for a new installation (varuno-db demo).
-- The passwords are encrypted with the installation's key, which the loader binds
-- as @chave before running this script. Loaded once, into an empty database.

-- An organisation's row is the one whose document is its login's key: the demonstration
-- login DEMO has its own, the origin of its route map.
INSERT INTO cadempresa (fantasia, cnpj, endereco, numero, bairro, cidade, uf, cep, telefone, telefone2, fax, email)
VALUES ('Escola Modelo Varuno', '12.345.678/0001-95', 'Avenida Frei Serafim', '2280', 'Centro', 'Teresina', 'PI',
        '64.001-020', '(86)3221-0000', '(86)3221-0001', '', 'contato@escolamodelo.example'),
       ('Escola Modelo Varuno (demonstração)', 'DEMO', 'Avenida Frei Serafim', '2280', 'Centro', 'Teresina',
        'PI', '64.001-020', '(86)3221-0000', '(86)3221-0001', '', 'contato@escolamodelo.example');

INSERT INTO cadparametos (CriticaCadCli, HostEmail, PortaEmail, UsernameEmail, PasswordEmail, SSLEmail, validadePontos)
VALUES ('S', '127.0.0.1', '587', 'escola@escolamodelo.example', '', 'N', 365);

INSERT INTO cadperfil (codperfil, perfil, cadclient, cadperfil, cadusuario, OpGeraNotaFiscal, OpDigBlocoSerieD,
                       OpEmissaoNfe, OpRelPedFunc, OpConsultaPortador, OpFichaProducaoNova)
VALUES (1, 'Administrador', 'S', 'S', 'S', 'N', 'N', 'N', 'N', 'N', 'N'),
       (2, 'Operador', 'S', 'N', 'N', 'N', 'N', 'N', 'N', 'N', 'N');

INSERT INTO cadfunc (codfunc, nome, Apelido, recebecomissao)
VALUES (1, 'Administrador', 'ADMIN', 'N'), (2, 'Operadora de Demonstração', 'DEMO', 'N');

INSERT INTO cadusuario (codusur, login, senha, perfil, status, depto, codcaixa, LiberaPreco, CodFunc, Serial, UsaToken)
VALUES (1, 'ADMIN', AES_ENCRYPT('admin', @chave), '1', 'S', 'Administração', 1, 'N', 1, '1', 'S'),
       (2, 'DEMO', AES_ENCRYPT('demo', @chave), '2', 'S', 'Secretaria', 1, 'N', 2, '2', 'S'),
       (3, 'FILA', AES_ENCRYPT('fila', @chave), '2', 'S', 'Secretaria', 1, 'N', 2, '3', 'N');

INSERT INTO u_nfe_municipios (id, iduf, nome, uf, codpais, pais, CEPMU)
VALUES (2211001, 22, 'Teresina', 'PI', 1058, 'Brasil', '64000-000'),
       (2207702, 22, 'Parnaíba', 'PI', 1058, 'Brasil', '64200-000'),
       (2111300, 21, 'São Luís', 'MA', 1058, 'Brasil', '65000-000');

-- Mobiles have eleven digits; Bruno's first number is a mobile stored with eight local digits
-- before the ninth digit came (dialled with it), and Ana's second a landline.
INSERT INTO cadcliente (cliente, tel1, tel2, tel3, OpTel1, resp_celular, reponsavel, dtnascimento, cidade, uf, email,
                        usuario, codusuario, cnpj, endereco, bairro, cep, dtcadastro, codmunicipio, sexo)
VALUES ('Ana Beatriz Araújo', '(86)99912-3456', '(86)3221-4567', '(  )    -    ', 'Claro', '(86)99912-3400', 'Maria Araújo',
        '2012-03-14', 'Teresina', 'PI', 'ana@example.org', 'DEMO', '2', '', 'Rua Areolino de Abreu, 100',
        'Centro', '64.000-100', '2024-02-01', 2211001, 'Feminino'),
       ('Bruno Conceição', '(86)8845-1200', '(  )    -    ', '(  )    -    ', 'Vivo', '(86)98845-1299', 'José Conceição',
        '2011-07-02', 'Teresina', 'PI', 'bruno@example.org', 'DEMO', '2', '', 'Rua Coelho Rodrigues, 45',
        'Centro', '64.000-200', '2024-02-01', 2211001, 'Masculino'),
       ('Carla D''Ávila', '(86)3322-1100', '(86)99977-5544', '(  )    -    ', 'Oi', '(86)99977-5500', 'Pedro D''Ávila',
        '2013-12-14', 'Teresina', 'PI', 'carla@example.org', 'DEMO', '2', '', 'Avenida Miguel Rosa, 3000',
        'Vermelha', '64.018-000', '2024-02-03', 2211001, 'Feminino'),
       ('Davi Ñandú Lima', '(86)99100-2233', '(86)3315-0909', '(  )    -    ', 'Tim', '', 'Lúcia Lima',
        '2010-05-30', 'Parnaíba', 'PI', 'davi@example.org', 'DEMO', '2', '', 'Avenida São Sebastião, 12',
        'Centro', '64.200-000', '2024-03-10', 2207702, 'Masculino'),
       ('Elisa Gonçalves', '(86)3323-7788', '(  )    -    ', '(86)98123-4567', 'Claro', '', 'Rita Gonçalves',
        '2012-12-20', 'Parnaíba', 'PI', 'elisa@example.org', 'DEMO', '2', '', 'Rua Duque de Caxias, 7',
        'Centro', '64.200-010', '2024-03-11', 2207702, 'Feminino'),
       ('Fábio Sá (outra organização)', '(98)99876-5432', '(  )    -    ', '(  )    -    ', 'Vivo', '', '',
        '2009-01-09', 'São Luís', 'MA', 'fabio@example.org', 'ADMIN', '1', '', 'Rua Grande, 1',
        'Centro', '65.000-000', '2024-04-01', 2111300, 'Masculino'),
       ('Gabriel Fontes', '(86)99955-1010', '(  )    -    ', '(  )    -    ', 'Tim', '', 'Marta Fontes',
        '2012-05-10', 'Teresina', 'PI', 'gabriel@example.org', 'FILA', '3', '', 'Rua Barroso, 210',
        'Centro', '64.000-300', '2024-05-02', 2211001, 'Masculino'),
       ('Helena Souza', '(86)99966-2020', '(86)3221-3030', '(  )    -    ', 'Oi', '', 'Paulo Souza',
        '2011-09-21', 'Teresina', 'PI', 'helena@example.org', 'FILA', '3', '', 'Rua Paissandu, 88',
        'Centro', '64.000-400', '2024-05-02', 2211001, 'Feminino'),
       -- A supplier registered by its CNPJ only: the company lookup completes it.
       ('Fornecedor a completar', '(86)3222-1234', '(  )    -    ', '(  )    -    ', 'Oi', '', NULL,
        NULL, 'Teresina', 'PI', NULL, 'DEMO', '2', '11.222.333/0001-81', '', '', '', '2024-06-03', 2211001, NULL);

INSERT INTO Telefone (Telefone, CodCidade, Cidade, UF)
VALUES ('(86)99400-1122', 2211001, 'Teresina', 'PI');

INSERT INTO cadturmas (codturmas, turma) VALUES (1, '1º Ano A'), (2, '2º Ano B');

-- Enrolled in the current school year, the period the demonstration's settings list.
INSERT INTO cadmatricula (codcli, codturma, periodoletivo, STATUS)
VALUES (1, 1, YEAR(CURDATE()), 'Cursando'), (2, 1, YEAR(CURDATE()), 'Cursando'), (3, 2, YEAR(CURDATE()), 'Cursando');

INSERT INTO cadmensagemsms (titulo, mensagem, Usuario, CodUsuario)
VALUES ('Reunião de pais', 'Atenção: reunião de pais e mestres na sexta-feira às 19h.', 'DEMO', '2'),
       ('Feriado', 'Não haverá aula na segunda-feira por causa do feriado.', 'DEMO', '2'),
       ('Aniversário', 'Feliz aniversário! A escola deseja um ótimo dia.', 'DEMO', '2'),
       ('Aviso geral', 'Mensagem da administração.', 'ADMIN', '1');

INSERT INTO cadassinatura (Assinatura, usuario, codusuario)
VALUES ('Secretaria da Escola Modelo', 'DEMO', '2'),
       ('Direção - Escola Modelo Varuno', 'DEMO', '2'),
       ('Administração', 'ADMIN', '1');
