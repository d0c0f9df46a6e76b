#pragma once
// A configuration file shown as an HTML page: the XML is transformed with libxslt through
// the stylesheet "lumicor4.xsl" (browsers no longer apply stylesheets to local files, so
// the browser is given the HTML).
#include <string>

// Transforms xml_path through xsl_path into html_path (all native paths, UTF-8 on Linux);
// the page is written through a temporary file and a rename. Returns 0, or 1 when the
// stylesheet or the file cannot be read or the page cannot be written (a box has told the
// user).
int cfg_to_html(const std::string &xml_path, const std::string &xsl_path,
                const std::string &html_path);
