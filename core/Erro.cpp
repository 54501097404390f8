/*
 * Builds an error's texts once, at construction, so the accessors only hand out stored data.
 */
#include "Erro.h"

#include <utility>

// Members initialise in declaration order: m_resumo copies mensagem before the move empties it,
// and m_utf8 comes last.
Erro::Erro(QString mensagem) : m_resumo(mensagem), m_mensagem(std::move(mensagem)), m_utf8(m_mensagem.toUtf8()) {}

Erro::Erro(QString resumo, QString detalhes)
    : m_resumo(std::move(resumo)), m_detalhes(std::move(detalhes)),
      m_mensagem(m_detalhes.isEmpty() ? m_resumo : m_resumo + QStringLiteral("\n\n") + m_detalhes),
      m_utf8(m_mensagem.toUtf8())
{
}

QString Erro::textoDe(const std::exception &e)
{
    if (const auto *erro = dynamic_cast<const Erro *>(&e))
        return erro->mensagem();
    return QString::fromUtf8(e.what());
}
