// vterm_view: a terminal for the screen tests -- a libvterm screen fed with what was drawn,
// read back as text or compared cell by cell with another.
#pragma once
#include <vterm.h>

#include <string>

struct VtermView {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int cols, rows;
    explicit VtermView(int c = 80, int r = 24);
    ~VtermView();
    VtermView(const VtermView&) = delete;
    VtermView& operator=(const VtermView&) = delete;
    void feed(const std::string& bytes);
    std::string text() const;   // one line a row, trailing blanks cut
    VTermPos cursor() const;
    // The first cell where the two differ (character, width, attributes, colours) as
    // "row,col: why", empty when they show the same; the cursor is compared too.
    std::string differs_from(const VtermView& other) const;
};
