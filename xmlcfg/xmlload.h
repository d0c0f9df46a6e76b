#pragma once
// Loading an XML file into the global document tree (xml_document) with Expat.
//
// loadXML reads the whole file and hands it to OnXML, which parses it into the tree: element
// names, attributes (values in CP866, empty values dropped), text chunks in CP866 and the
// source line of every start tag. The only structural rules enforced here are that the root
// is named "uop" and carries an `id`. Character data that the parser delivers in pieces
// (entity references, long texts) is joined line by line before it is stored. Every
// failure is shown in a message box and leaves no document.
#include <cstddef>

// The largest file size loaded in this run (bytes).
extern long xml_largest_file;

// path in CP866. Returns 0 when read and parsed, 1 when parsing failed, -1 when the file does
// not exist, -2 when it cannot be opened, -3 when it cannot be read, -4 when memory is short.
int loadXML(const char *path);

// Parses a complete text into xml_document. Returns 0, or 1 on any failure (no document).
int OnXML(const char *text, size_t length);
