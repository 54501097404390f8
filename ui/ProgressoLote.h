#pragma once

// A window that shows the progress of a lot sent through the modem. While such a window is
// open it registers itself in frmProgressoLote, and the main window's progress handler
// reports each message to it.
class IProgressoLote
{
public:
    virtual ~IProgressoLote() = default;
    virtual void MostrarProgresso(int AAtual, int ATotal) = 0;
};

inline IProgressoLote *frmProgressoLote = nullptr;
