#include "Erro.h"

#include <utility>

Erro::Erro(QString mensagem) : m_resumo(mensagem), m_mensagem(std::move(mensagem)), m_utf8(m_mensagem.toUtf8()) {}

Erro::Erro(QString resumo, QString detalhes)
    : m_resumo(std::move(resumo)), m_detalhes(std::move(detalhes)),
      m_mensagem(m_detalhes.isEmpty() ? m_resumo : m_resumo + QStringLiteral("\n\n") + m_detalhes),
      m_utf8(m_mensagem.toUtf8())
{
}
