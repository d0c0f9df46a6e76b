// Starting the browser or help viewer, and the XSLT transform of configuration files.
#include "platform/browser.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "platform/safefile.h"

// The build names the installed data folder; these stand in when a build does not.
#ifndef K480_DATA_DIR
#define K480_DATA_DIR "/usr/local/share/k480cfg4"
#endif
#ifndef K480_DATA_FROM_BIN
#define K480_DATA_FROM_BIN "../share/k480cfg4"
#endif

// Only the text before the first ':' counts; a BROWSER that is unset, empty or starts with ':'
// gives xdg-open.
std::string viewer_program() {
    const char *env = getenv("BROWSER");
    std::string program = env ? env : "";
    program = program.substr(0, program.find(':'));
    return program.empty() ? "xdg-open" : program;
}

namespace {

// In the child after fork: only calls that are safe there.
[[noreturn]] void exec_viewer(char *const argv[], int report) {
    // The viewer's standard streams go to /dev/null; null is closed afterwards only when it is not
    // itself one of descriptors 0..2.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }
    // Marking descriptors 3 and up close-on-exec, rather than closing them now, keeps `report`
    // open for the write below if execvp fails, while a successful exec closes it, which the
    // parent sees as end of file.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execvp(argv[0], argv);
    int e = errno;
    ssize_t w = write(report, &e, sizeof e);
    (void)w;
    // _exit skips the atexit handlers and stdio buffers the child shares with the parent; 127 is
    // the usual code for a command that could not be run.
    _exit(127);
}

int wait_child(pid_t child) {
    int status = 0;
    // An EINTR just retries; any end other than a normal exit with status 0 (a signal, or the
    // child's _exit(1) when its fork failed) becomes ECHILD.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return errno;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ECHILD;
}

} // namespace

int viewer_start(const std::string &path, pid_t *pid) {
    if (pid) *pid = 0;
    if (path.empty()) return EINVAL;
    std::string program = viewer_program();
    std::string arg = path;
    std::vector<char *> argv = {program.data(), arg.data(), nullptr};
    // The exec reports its errno through this pipe; a successful exec closes it empty.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        return e;
    }
    if (child == 0) {
        setsid();
        if (!pid) {
            // Detached mode: the first child exits as soon as the grandchild exists and is reaped
            // by wait_child below, so the viewer is reparented and never becomes our zombie.
            pid_t grandchild = fork();
            if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        }
        exec_viewer(argv.data(), report[1]);
    }
    // The parent must close its write end, or the read below would never see end of file.
    close(report[1]);
    // In detached mode the child's exit status is checked first; with a pid slot the child is the
    // viewer itself and is not waited for.
    int result = pid ? 0 : wait_child(child);
    if (result == 0) {
        struct pollfd p = {report[0], POLLIN, 0};
        int e = 0;
        // Up to 5 s for the exec: a failed one delivers its errno (0 is turned into ENOENT); a
        // successful one closes the pipe, so read gets 0 bytes and result stays 0; a timeout also
        // leaves 0.
        if (poll(&p, 1, 5000) > 0 && read(report[0], &e, sizeof e) == (ssize_t)sizeof e)
            result = e ? e : ENOENT;
    }
    close(report[0]);
    if (pid) {
        // A viewer whose exec failed has already exited with 127, so it is reaped here instead of
        // being handed back as a pid.
        if (result != 0)
            wait_child(child);
        else
            *pid = child;
    }
    return result;
}

bool viewer_running(pid_t pid) {
    if (pid <= 0) return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs, its pid once it has ended (reaping it), and -1 when
    // pid is not our child.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    // Ended (and now reaped), or not our child any more.
    return false;
}

// ---- XSLT ----------------------------------------------------------------------------------

namespace {

std::string *xslt_errors = nullptr;

void collect_error(void *, const char *format, ...) {
    // Only the first message is kept; vsnprintf truncates it to 511 bytes, and trailing newlines
    // and blanks are trimmed.
    if (!xslt_errors || !xslt_errors->empty()) return; // the first message says the most
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    *xslt_errors = line;
}

// Routes libxml2's and libxslt's messages into `errors` (they print on stderr otherwise,
// over the screen) for the life of the object.
struct ErrorCapture {
    std::string errors;
    ErrorCapture() {
        xslt_errors = &errors;
        xmlSetGenericErrorFunc(nullptr, collect_error);
        xsltSetGenericErrorFunc(nullptr, collect_error);
    }
    ~ErrorCapture() {
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
        xslt_errors = nullptr;
    }
};

// XML_PARSE_NONET stops the parser fetching DTDs or entities over the network.
constexpr int kParseOptions = XML_PARSE_NONET;

} // namespace

int xslt_transform(const std::string &xml, const std::string &xsl, const std::string &out,
                   std::string &error) {
    ErrorCapture capture;
    // Each failure returns 1 with its own reason followed by the first captured library message,
    // if any.
    auto fail = [&](const char *what) {
        error = what;
        if (!capture.errors.empty()) error += ": " + capture.errors;
        return 1;
    };
    xmlDocPtr style_doc = xmlReadFile(xsl.c_str(), nullptr, kParseOptions);
    if (!style_doc) return fail("stylesheet not readable");
    xsltStylesheetPtr style = xsltParseStylesheetDoc(style_doc); // owns style_doc from here
    if (!style) {
        xmlFreeDoc(style_doc);
        return fail("stylesheet not valid");
    }
    xmlDocPtr doc = xmlReadFile(xml.c_str(), nullptr, kParseOptions);
    if (!doc) {
        xsltFreeStylesheet(style);
        return fail("file not readable");
    }
    // The stylesheet works on the one document: no other files, no network, no output files.
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, doc);
    xmlDocPtr result = nullptr;
    // When either allocation fails, result stays null and the call reports a transform failure.
    if (prefs && ctxt) {
        for (xsltSecurityOption o :
             {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
              XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(prefs, o, xsltSecurityForbid);
        xsltSetCtxtSecurityPrefs(prefs, ctxt);
        result = xsltApplyStylesheetUser(style, doc, nullptr, nullptr, nullptr, ctxt);
    }
    int rc = 0;
    // The context state is checked as well as the result, so a transform whose context recorded an
    // error is not written.
    if (!result || (ctxt && ctxt->state != XSLT_STATE_OK)) {
        rc = fail("transform failed");
    } else {
        SafeFile page;
        if (safe_file_open(page, out, 0644) != 0) {
            rc = fail("cannot create the output file");
        } else if (xsltSaveResultToFd(page.fd, result, style) < 0 || safe_file_commit(page) != 0) {
            rc = fail("cannot write the output file");
        }
    }
    // The context refers to the stylesheet and document, so it is freed before them.
    if (result) xmlFreeDoc(result);
    if (ctxt) xsltFreeTransformContext(ctxt);
    if (prefs) xsltFreeSecurityPrefs(prefs);
    xmlFreeDoc(doc);
    xsltFreeStylesheet(style);
    return rc;
}

std::string program_folder() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the length n builds the string; the result keeps the
    // trailing '/'.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, (size_t)n);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::vector<std::string> data_folders() {
    // The empty first entry makes a bare name resolve against the working folder; add appends a
    // missing '/' and drops empty or repeated folders.
    std::vector<std::string> folders = {""};
    auto add = [&](std::string folder) {
        if (folder.empty()) return;
        if (folder.back() != '/') folder += '/';
        for (const std::string &f : folders)
            if (f == folder) return;
        folders.push_back(folder);
    };
    std::string beside = program_folder();
    add(beside);
    // The program's folder is the real one (/proc/self/exe has no links), so ".." may be
    // taken lexically.
    if (!beside.empty())
        add(std::filesystem::path(beside + K480_DATA_FROM_BIN).lexically_normal().string());
    add(K480_DATA_DIR);
    return folders;
}

std::string find_file_in(const std::string &name, const std::vector<std::string> &folders) {
    if (name.empty()) return "";
    for (const std::string &folder : folders) {
        std::string path = folder + name;
        struct stat st {};
        // stat follows links, and S_ISREG skips folders and devices that happen to bear the name.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return "";
}

std::string find_data_file(const std::string &name) {
    return find_file_in(name, data_folders());
}
