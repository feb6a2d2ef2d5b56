// telnetd: a real telnet server on loopback for the host tests -- an accept loop that runs
// Debian's inetutils telnetd for each connection, its login a shell with the host's prompt.
#pragma once
#include <string>

constexpr const char* TELNETD_PATH = "/usr/sbin/telnetd";

struct TelnetServer {
    int pid = -1;       // the accept loop (its own process)
    int port = 0;
    std::string dir;    // holds the login script

    // Listens on 127.0.0.1 and, for each of at most 16 connections, runs
    // `telnetd -h -E LOGIN` with the socket as its standard input and output; LOGIN sets PS1
    // to ":" DC1 and runs `sh -i`. False with a reason when telnetd cannot run here.
    bool start(std::string* why);
    // Ends the loop and the servers it started.
    void stop();
    ~TelnetServer() { stop(); }
    std::string spec() const { return "tcp:127.0.0.1:" + std::to_string(port); }
};
