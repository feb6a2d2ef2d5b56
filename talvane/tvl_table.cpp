// tvl_table: the one table of the interpreter's commands: keyword and handler.
// A keyword that is not here answers 160 (bad command).
#include "talvane/tvl_cmds.h"
#include "talvane/tvl_host.h"

static const TvlCommand g_commands[] = {
    {"LET", tvl_let},
    {"SET", tvl_set},
    {"DISPLAY", tvl_display},
    {"WAIT", tvl_wait},
    {"BACKGROUND", tvl_background},
    {"CONTINUE", tvl_continue},
    {"ON", tvl_on},
    {"CD", tvl_chdir},
    {"CHDIR", tvl_chdir},
    // host link
    {"TRANSMIT", tvl_transmit},
    {"WTRANSMIT", tvl_wtransmit},
    {"PTRANSMIT", tvl_ptransmit},
    {"READHOST", tvl_readhost},
    {"ACCEPT", tvl_accept},
    // uploads
    {"SEND", tvl_send},
    {"S", tvl_send},
    {"FSEND", tvl_send},
    {"XSEND", tvl_send},
    {"KSEND", tvl_send},
    {"KS", tvl_send},
    {"XS", tvl_send},
    {"ISEND", tvl_send},
    {"FPUT", tvl_send},
    // downloads
    {"RECEIVE", tvl_receive},
    {"R", tvl_receive},
    {"FRECEIVE", tvl_receive},
    {"XRECEIVE", tvl_receive},
    {"KRECEIVE", tvl_receive},
    {"KR", tvl_receive},
    {"XR", tvl_receive},
    {"IRECEIVE", tvl_receive},
    {"FGET", tvl_receive},
    // drives
    {"A:", tvl_drive}, {"B:", tvl_drive}, {"C:", tvl_drive}, {"D:", tvl_drive},
    {"E:", tvl_drive}, {"F:", tvl_drive}, {"G:", tvl_drive}, {"H:", tvl_drive},
    {"I:", tvl_drive}, {"J:", tvl_drive}, {"K:", tvl_drive}, {"L:", tvl_drive},
    {"M:", tvl_drive}, {"N:", tvl_drive}, {"O:", tvl_drive}, {"P:", tvl_drive},
    {"Q:", tvl_drive}, {"R:", tvl_drive}, {"S:", tvl_drive}, {"T:", tvl_drive},
    {"U:", tvl_drive}, {"V:", tvl_drive}, {"W:", tvl_drive}, {"X:", tvl_drive},
    {"Y:", tvl_drive}, {"Z:", tvl_drive},
    {nullptr, nullptr},
};

const TvlCommand* tvl_command_table() { return g_commands; }
