#pragma once

#include <QString>

// The workstation's host name and its first IPv4 address.
// Stores the host name (at most 255 characters) in the session's NomeHostLocal and returns
// the address as "%d.%d.%d.%d"; "127.0.0.1" when the name does not resolve to an IPv4 address.
QString EnderecoLocal();
