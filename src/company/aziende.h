// The companies table AZIENDE of the program folder and the company
// folders: the record (one member per field, named "A" + the field name, as
// the company dialog edits it), its checks, and the two operations that
// change a company's record and its folder together, creation and removal.
//
// Both are whole or absent after a kill: a new company's folder is built
// under a name of its own ("AZ7.NEW") and renamed into place only after its
// record is stored; a removed company's folder is first renamed away
// ("AZ7.DEL"), then its record deleted, then its files erased.  Both run
// under the append lock of AZIENDE, which the restart's completion
// (finishCompanyFolders) also takes: it renames a built folder whose record
// exists into place, erases one whose record does not, puts a folder taken
// away back when its record is still there and erases it otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tables/record.h"
#include "records/register.h"
#include "dbf/engine.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::company {

// The company record as the dialog edits it: blanks of the field's width,
// zeros and the empty date when new.
struct AziendaRecord {
    int ACODAZI = 0;
    std::string ADESAZI = std::string(50, ' ');
    std::string ADESAGG = std::string(50, ' ');
    std::string AVIA = std::string(50, ' ');
    std::string ACITTA = std::string(30, ' ');
    std::string APROV = std::string(2, ' ');
    std::string ACAP = std::string(5, ' ');
    std::string APIVA = std::string(11, ' ');
    std::string ACODFISC = std::string(16, ' ');
    std::string ATELEFONO = std::string(50, ' ');
    std::string AFAX = std::string(50, ' ');
    std::string ACELL = std::string(50, ' ');
    std::string AEMAIL = std::string(50, ' ');
    std::string AWEB = std::string(50, ' ');
    std::string AGESIVA = " ";
    std::string ATIPCNT = " ";
    std::string ATIPLIQ = " ";
    std::string ATIPCOR = " ";
    Decimal AIVANON;
    Decimal AIVAMIN;
    std::string APRORAT = " ";
    int ARATPER = 0;
    std::string ACONCLI = std::string(6, ' ');
    std::string ACONFOR = std::string(6, ' ');
    std::string ACONIVA = std::string(6, ' ');
    std::string ACONIVV = std::string(6, ' ');
    std::string ACONCOR = std::string(6, ' ');
    std::string ACONRIT = std::string(6, ' ');
    std::string AMASCAS = std::string(3, ' ');
    std::string AMASBAN = std::string(3, ' ');
    std::string AAPERIS = std::string(6, ' ');
    std::string AAPECNT = std::string(6, ' ');
    int AAPECAU = 0;
    std::string AAPEDCA = std::string(40, ' ');
    int ACAUINC = 0;
    std::string ADESINC = std::string(40, ' ');
    std::string ACONACL = std::string(6, ' ');
    std::string ACONCCL = std::string(6, ' ');
    int ACAUPAG = 0;
    std::string ADESPAG = std::string(40, ' ');
    std::string ACONAFR = std::string(6, ' ');
    std::string ACONCFR = std::string(6, ' ');
    std::string ACRAG = std::string(50, ' ');
    std::string ACNATOA = std::string(50, ' ');
    Date ACNATOIL;
    std::string ACVIA = std::string(50, ' ');
    std::string ACCITTA = std::string(50, ' ');
    std::string ACPIVA = std::string(11, ' ');
    std::string ACCF = std::string(16, ' ');
};
const tables::RecordLayout<AziendaRecord>& aziendaLayout();

// The companies register: the table, the code drawn by the program (the
// highest + 1, drawn again under the append lock), the one column list of
// the list window, the selection's picker and the list print, and the
// dialog's checks (checkAzienda).  A new company and a deleted one also
// change a folder: their saves are createCompany and deleteCompany; a
// change of the record is the register's own save.
const records::Register<AziendaRecord>& aziendeRegister();

// "AZIENDE" of the program folder (PRG_DIR), without extension.
std::string aziendeFile();
// The company folder of a code: PRG_DIR + "AZ" + code + "/".
std::string companyFolder(long code);
// The code's folder name alone: "AZ7".
std::string companyFolderName(long code);

// Whether a file, folder or link (even a dangling one) is there.
bool pathPresent(const std::filesystem::path& p);
// A file or folder (contents and name) on disk before the next step; best
// effort: a file system without fsync on folders still renames atomically.
void syncPath(const std::filesystem::path& p);
// Every file directly in the folder, and the folder itself, on disk.
void syncTree(const std::filesystem::path& dir);

AziendaRecord readAzienda(const dbf::Area& a);
// The buffer into the current record (locked, or just appended).
[[nodiscard]] Status writeAzienda(dbf::Area& a, const AziendaRecord& r);

// The checks of the company dialog on the whole record, in the dialog's
// order: the name must not be empty, the code greater than 0, the one-letter
// settings that were entered one of their letters (a blank one is left for
// the selection to list as missing).  A refusal is Fail::Invalid with the
// dialog's message.
[[nodiscard]] Status checkAzienda(const AziendaRecord& r);

// The base archives of a company that a new one may start from.
struct BaseArchive {
    const char* table;    // "PIACON"
    const char* title;    // "Piano dei Conti"
};
const std::vector<BaseArchive>& baseArchives();

// What seeding a new company from another copied.
struct CopyReport {
    long source = 0;                    // 0: none asked
    bool sourceExists = false;          // the source company's folder exists
    std::vector<std::string> copied;    // titles of the archives copied
    // The message after the creation (empty when no source was asked):
    // "Sono stati copiati gli archivi base dall'azienda n: ..." or why
    // nothing was.
    std::string text() const;
};

struct CreatedCompany {
    long code = 0;             // the code stored (drawn again under the lock)
    long proposed = 0;         // the code the dialog proposed
    CopyReport copy;
};

// Stores a new company and builds its folder, as one operation: the code is
// drawn again under the append lock of AZIENDE (the highest + 1), the
// folder AZ<code> must not exist yet (a leftover folder is never adopted:
// the save is refused naming it), the folder is built aside with every
// company table and index (the base archives copied first from company
// `source` when it is greater than 0), the record appended, then the folder
// renamed into place.  On failure nothing is stored and no folder is left.
// The current folder and the current company are those of before.
[[nodiscard]] Result<CreatedCompany> createCompany(AziendaRecord& rec, long source);

// Rewrites a company's record through the register's save: `opened` is
// the record as the dialog read it (records::openedAt); a record changed
// since by another station is not overwritten (Fail::Changed) unless
// `overwrite`; a record locked elsewhere gives Fail::Busy, a deleted one
// Fail::Gone, a failed write Fail::Io with the record as before.
[[nodiscard]] Status updateCompany(AziendaRecord& rec, const records::Opened& opened, bool overwrite = false);

// Whether anybody has company `code` open (a station inside it, or an
// operation under way in it), apart from this process.  The text names
// them as far as the locks tell (UTF-8): the stations inside by user,
// computer, program and process number (src/tables/stations.h), then the
// processes of this computer holding the company without a station slot
// by program and number, or "un'altra postazione"; empty when the company
// is free.
std::string companyHolders(long code);

// Deletes company `code`: its record and its folder's files, as one
// operation.  Refused (Fail::Busy) while somebody else has the company
// open, or its record stays locked; the folder's sub-folders (year
// archives) are kept, moved aside under a name that no new company takes
// ("AZ7.ARCHIVIO-<date>-<time>"), and `kept` tells where.  This process
// leaves the company first when it works inside it: `inside` is the folder
// its windows work in (the company's own or one of its archived years),
// empty when it is not inside that company.
struct DeletedCompany {
    std::string kept;    // folder of the year archives kept, "" when none
};
[[nodiscard]] Result<DeletedCompany> deleteCompany(long code, const std::filesystem::path& inside);

// At start-up (restoreLastCompany): finishes or undoes what a creation or removal of a
// company killed part-way left in the program folder.  The folders put
// right, as "AZ7: ..." lines.
std::vector<std::string> finishCompanyFolders();

// Tests: called at the steps of a creation ("create:built", "create:stored",
// "create:published") and of a removal ("delete:moved", "delete:published"),
// where a test kills its process.
using CompanyStepHook = std::function<void(const char*)>;
CompanyStepHook& companyStepHook();

// Highest code + 1 (1 for the first company) read from the table.
long nextCompanyCode();

}  // namespace ctb::company
