/*
 * Keeps one process-wide error handler and routes each raised ErrorObject through raiseError: to
 * the handler when one is installed, otherwise thrown as RuntimeError. The handler lives in a
 * function-local static shared by setErrorHandler, hasErrorHandler and raiseError, which is what
 * lets EngineErrorsThrown swap it out and put it back. The other functions turn errors into text:
 * the coded errorMessage that RuntimeError carries, and Italian user texts for an errno or a
 * caught exception. A file-scope flag backs netErr and setNetErr.
 */
#include "rt/error.h"

#include <cerrno>

namespace ctb {

namespace {
ErrorHandler& handler() {
    static ErrorHandler h;
    return h;
}
bool gNetErr = false;
}  // namespace

// The base class is built first, from e while it is still intact; only then is e moved into err_.
RuntimeError::RuntimeError(ErrorObject e) : std::runtime_error(errorMessage(e)), err_(std::move(e)) {}

ErrorAnswer raiseError(ErrorObject& e) {
    // The count goes up before the handler runs, so the handler sees 1 on the first raise, and a
    // thrown RuntimeError carries the count as well.
    ++e.tries;
    ErrorHandler& h = handler();
    if (!h) throw RuntimeError(e);
    ErrorAnswer a = h(e);
    // A handler cannot force a retry that the error itself forbids.
    if (a == ErrorAnswer::Retry && !e.canRetry) a = ErrorAnswer::Default;
    return a;
}

ErrorHandler setErrorHandler(ErrorHandler h) {
    ErrorHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

bool hasErrorHandler() { return static_cast<bool>(handler()); }

std::string errorMessage(const ErrorObject& e) {
    std::string s;
    // Example: severity 2, subsystem "TAB", subCode 3, description "x" and fileName "a.dbf" give
    // "Error TAB/3  x: a.dbf". A warning with osCode 2 starts with "(DOS Error 2) " instead.
    if (e.severity > 1) s = "Error ";
    else if (e.osCode == 0) s = "Warning ";
    else s = "(DOS Error " + std::to_string(e.osCode) + ") ";
    s += e.subSystem.empty() ? "???" : e.subSystem;
    s += e.subCode != 0 ? "/" + std::to_string(e.subCode) : "/???";
    if (!e.description.empty()) s += "  " + e.description;
    if (!e.fileName.empty()) s += ": " + e.fileName;
    else if (!e.operation.empty()) s += ": " + e.operation;
    return s;
}

std::string osErrorText(int err) {
    // Plain letters only: the text goes into the engine's messages, which
    // reach the user through callers of either code page.
    switch (err) {
        case EACCES:
        case EPERM: return "permesso negato";
        case EROFS: return "disco in sola lettura";
        case ENOSPC: return "spazio su disco esaurito";
        case EDQUOT: return "spazio concesso all'utente esaurito";
        case EFBIG: return "dimensione massima del file raggiunta";
        case ENOTDIR: return "una parte del percorso indica un file, non una cartella";
        case EISDIR: return "il percorso indica una cartella, non un file";
        case EEXIST: return "un altro file ha lo stesso nome";
        case ENAMETOOLONG: return "percorso troppo lungo";
        case ENOENT: return "file o cartella inesistente";
        case EIO: return "errore di lettura o scrittura del disco";
        case EBUSY:
        case ETXTBSY: return "file in uso";
        case EAGAIN: return "file bloccato da un'altra postazione";
        case ENOLCK: return "blocchi non disponibili";
        case EMFILE:
        case ENFILE: return "troppi file aperti";
        case ENOMEM: return "memoria insufficiente";
        case ESTALE: return "file cambiato sul server: riaprire l'azienda";
        case ENOTCONN:
        case ECONNRESET:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH: return "la cartella di rete non risponde";
        case EINVAL: return "operazione non ammessa su questo file";
        case EBADF: return "file non aperto";
        case 0: return "causa sconosciuta";
        default: return "errore di sistema n. " + std::to_string(err);
    }
}

std::string failureText(const std::exception& e) {
    std::string text;
    // The description comes first, and the errno text is the fallback. The file name is appended
    // unless the text already contains it.
    if (const auto* r = dynamic_cast<const RuntimeError*>(&e)) {
        const ErrorObject& o = r->error();
        text = o.description;
        if (text.empty() && o.osCode != 0) text = osErrorText(o.osCode);
        if (!o.fileName.empty() && text.find(o.fileName) == std::string::npos)
            text = (text.empty() ? std::string("errore sul file ") : text + " (file ") + o.fileName +
                   (text.empty() ? "" : ")");
    } else {
        text = e.what();
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text.empty() ? std::string("causa sconosciuta") : text;
}

bool netErr() { return gNetErr; }
void setNetErr(bool on) { gNetErr = on; }

}  // namespace ctb
