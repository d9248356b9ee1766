#!/usr/bin/env bash
# Checks the layer order of the sources (docs/ARCHITECTURE.md):
#  - a folder includes only itself and the folders below it;
#  - Qt headers are included only under src/kit;
#  - the domain part of an application folder (everything but its ui/)
#    includes only rt, dbf, records and the domain part of lower
#    application folders, and never a ui/ header, its own included
#    ("ui/agenda.h" as well as "company/ui/agenda.h");
#  - no include climbs out of its folder by a relative path ("../kit/...");
#  - the message boxes (msgInfo, msgAlert, msgStop, msgYesNo, msgNoYes,
#    msgRetryCancel, prompts().) are called only by window code: the kit,
#    the GUI library and the ui/ part of the application folders, besides
#    rt/prompt itself (domain calls return their messages and take their
#    questions as callbacks);
#  - the domain tests (tests/<folder>/ outside ui/, for the folders whose
#    domain runs without windows) include no Qt header, no window code and
#    no ui/ header, and script no message box (ScriptedPrompts,
#    support/scripted_prompts.h, a box of the prompts set, a box called):
#    they assert results and pass callbacks (tests/rt, which tests the
#    prompts themselves, is left out of this one);
#  - no domain code sets or reads the data folder (UsingCompany,
#    setDataFolder, dataFolder()) but the company context, which keeps the
#    company the windows work on;
#  - nothing outside src/main changes (or reads) the process's current
#    folder: no chdir, no current_path( (tables and files named without a
#    folder resolve in the company context's folder, rt/paths.h);
#  - no test and no benchmark changes the process's current folder
#    (chdir, current_path with an argument; reading it, to check that it
#    stays, is allowed):
#    a test's company is a context for its scratch folder, and a test below
#    the company context sets the data folder (rt/paths.h);
#  - no test of an application folder sets a company setting by name
#    (globals().set, ScopedGlobal or emplace of one of the names the typed
#    settings are published under, read from src/company/settings.cpp): it
#    builds its company with typed settings, or changes the context's;
#  - no test outside tests/rt sets the program's folder or title by name
#    (PRG_DIR, PRG_TIT), and no source names them or the layout pictures
#    (PC_*, PZ_*) outside rt/settings.cpp, which publishes them: they are
#    the typed program settings (rt/settings.h);
#  - the other settings typed are named only where they are published (for
#    the column expressions and the stored .MEM files) or read from a stored
#    file: the company selection's AZI_* (company/azisel.cpp, the settings'
#    list company/settings.cpp, the catalogue rt/settings.cpp), the year in
#    use PRG_ARC, PRG_GES (also the archive switch, closing/closing.cpp),
#    the company settings CNT_*, PAP_* (company/settings.cpp, the
#    catalogue), the program's name PRG_NAM, the session's PRG_DATA,
#    PRG_WDT, PRG_HGH, MEN_CES, MEN_RIT, MESE_A, IPS_DEST (rt/settings.cpp)
#    and the start password C_PASS
#    (app/config.cpp, which reads and writes CONFIG.MEM); EXP_IPS is also
#    the export's routine code and stays out of the check.  No test outside
#    tests/rt sets PRG_DATA, PRG_WDT or PRG_HGH by name either;
#  - the programs given after "--" link no Qt library (ldd).
# Usage: check-layers.sh <src-folder> [-- <binary>...]
# One pass over the files: each is read once and every rule applied to its
# lines (no process per file or line); the binaries are looked at by ldd.
[ -n "${1:-}" ] || { echo "usage: check-layers.sh <src-folder> [-- binary...]" >&2; exit 2; }
exec perl -x "$0" "$@"
#!perl
use strict;
use warnings;
use File::Find;

my $src = shift @ARGV;
$src =~ s{/+$}{};
# Layer order, bottom up.  Library folders first, then application folders.
my @order = qw(rt dbf records kit core controls print report browse grid registers
               fget tables company accounts journal vat ledger books reports closing assets export app);
my $first_app = 'fget';
# Below the window layers: what domain code may include besides the domain
# part of lower application folders.
my %base = map { $_ => 1 } qw(rt dbf records);
# The typed settings beyond the program's: names (a regular expression) and
# the files that may name them.
my @typed_settings = (
  ['AZI_(COD|DES|DBF|VIA|CIT|PIVA|CF)', qw(company/azisel.cpp company/settings.cpp rt/settings.cpp)],
  ['PRG_(ARC|GES)', qw(company/azisel.cpp closing/closing.cpp rt/settings.cpp)],
  ['PRG_(DATA|WDT|HGH|NAM)|MEN_(CES|RIT)|MESE_A|IPS_DEST', qw(rt/settings.cpp)],
  ['(CNT|PAP)_[A-Z]+', qw(company/settings.cpp rt/settings.cpp)],
  ['C_PASS', qw(app/config.cpp)],
);
# The domain folders whose code names its company in every read and write:
# no table opened by bare name (openTable, dbf::open: co.open, co.path),
# no read view of the journal named without a folder (JournalView view(co)),
# no scope that points the bare names at a company (UsingCompany), no
# current company or data folder read, no name resolved in it
# (absolutePath): the company is an argument.  Their
# domain tests name their company too (no company::current()).  Files left
# out while another change reshapes them: `explicit_pending`.
my %explicit = map { $_ => 1 } qw(accounts ledger books reports assets export closing app vat journal tables company);
my %explicit_tests = map { $_ => 1 } qw(tables company accounts books reports assets export closing ledger vat journal);
my %explicit_pending = map { $_ => 1 } qw();
# The folders below the company's own open (co.open): the tables, which
# hold the open itself (openTable) and the table maintenance of a folder
# each call names, and the company, whose program tables live in the
# program folder.  An open there takes a path built from its folder; a
# table named bare (a quoted name) is refused, and so is whatever resolves
# a name in the data folder.
my %opens_by_path = map { $_ => 1 } qw(tables company);
my $bare_name_open = qr/(^|[^A-Za-z0-9_])(openTable|dbf::open)\s*\(\s*"|(^|[^A-Za-z0-9_])(JournalView\s+\w+\s*;|UsingCompany\b|setDataFolder\s*\(|dataFolder\s*\(\s*\)|absolutePath\s*\()/;
# The company context keeps the company the windows work on: it is left
# out of the rule above.
# The intent log works on the folder each call names: it opens that
# folder's tables by path, and reads neither the data folder nor a company.
my %folder_given = map { $_ => 1 } qw(tables/intent.cpp tables/intent.h);
my $data_folder_read = qr/(^|[^A-Za-z0-9_])(UsingCompany\b|setDataFolder\s*\(|dataFolder\s*\(\s*\)|absolutePath\s*\(|rt\/paths\.h)/;
# No domain code points the data folder anywhere or asks where it points:
# a company is worked through its context (co.open, co.path, its folder);
# the window layer points it at the company the selection hands it, for the
# windows' own tables named without a folder.
my $data_folder_use = qr/(^|[^A-Za-z0-9_])(UsingCompany\b|setDataFolder\s*\(|dataFolder\s*\(\s*\))/;
my %context_kept = map { $_ => 1 } qw(company/context.h company/context.cpp);
my $bare_open = qr/(^|[^A-Za-z0-9_])(openTable\s*\(|dbf::open\s*\(|JournalView\s+\w+\s*;|UsingCompany\b|setDataFolder\s*\(|dataFolder\s*\(\s*\)|absolutePath\s*\()/;
my $current_read = qr/(^|[^A-Za-z0-9_.>])(company::)?current\s*\(\s*\)/;
# The company folder's domain reads no current company either, but for the
# context, which keeps it, and the selection, which makes a company the
# windows' one.
my %current_kept = map { $_ => 1 } qw(company/context.h company/context.cpp company/azisel.h company/azisel.cpp);
# The domain folders whose calls fail only through the one result type
# (rt/result.h): no reason handed back through a text out-parameter (a
# pointer or a reference that is not const; a const one is an input), no
# result type of their own beside it (the posting engine's old PostResult
# and PostStatus among them), no second Notice.
my %one_result = map { $_ => 1 } qw(tables company accounts journal vat ledger books reports closing assets export app);
my $own_failure = qr/[(,]\s*std::string\s*[*&]\s*(why|reason|error|err|problem|message|msg)\b|(^|[^A-Za-z0-9_])Post(Result|Status)\b|(struct|class)\s+Notice\b/;
my $box_call = qr/(^|[^A-Za-z0-9_])(msg(Info|Alert|Stop|YesNo|NoYes|RetryCancel)\s*\(|prompts\(\)\s*\.)/;
# What a domain test may not do: the box-scripting recorder, a box of the
# prompts set (prompts().stop = ..., p.yesNo = ...), a box called.
my $test_box = qr/(^|[^A-Za-z0-9_])(ScriptedPrompts|support\/scripted_prompts\.h|msg(Info|Alert|Stop|YesNo|NoYes|RetryCancel)\s*\()|\.(info|alert|stop|yesNo|noYes|retryCancel)\s*=[^=]/;
my $cwd_call = qr/(^|[^A-Za-z0-9_])(f?chdir\s*\(|current_path\s*\()/;
my $cwd_set = qr/(^|[^A-Za-z0-9_])(f?chdir\s*\(|current_path\s*\(\s*[^)\s])/;
my $qt_inc = qr/#\s*include\s*<(Q[A-Za-z]*|qt[a-z]*)[\/>]/;
my $q_inc = qr/#\s*include\s*"([^"]+)"/;

my %rank;
@rank{@order} = (0 .. $#order);
my $app_from = $rank{$first_app};
my $fail = 0;
sub complain { print STDERR "layers: $_[0]\n"; $fail = 1; }

# The files below `dir` whose names end in one of `exts`, sorted as `sort`
# sorts them in the C locale.
sub files_below {
  my ($dir, @exts) = @_;
  my @out;
  return @out unless -d $dir;
  my $ends = join '|', map { quotemeta } @exts;
  find({ wanted => sub { push @out, $File::Find::name if -f $_ && /\.($ends)$/ }, no_chdir => 1 }, $dir);
  return sort @out;
}
# The file's lines, as read, and with // comments left out.
sub lines_of {
  my ($file) = @_;
  open(my $fh, '<:raw', $file) or do { complain("$file: not readable"); return ([], []); };
  my @raw = <$fh>;
  close $fh;
  chomp @raw;
  my @bare = map { my $l = $_; $l =~ s{//.*}{}s; $l } @raw;
  return (\@raw, \@bare);
}

for my $file (files_below($src, qw(h cpp hpp))) {
  my $rel = substr($file, length($src) + 1);
  my ($folder, $inner) = $rel =~ m{^([^/]*)/(.*)$} ? ($1, $2) : ($rel, $rel);
  next if $folder eq 'main';
  if (!exists $rank{$folder}) {
    complain("$rel: folder '$folder' is not in the layer order");
    next;
  }
  my $r = $rank{$folder};
  my ($raw, $bare) = lines_of($file);
  my $domain = ($r >= $app_from && $inner !~ m{^ui/}) ? 1 : 0;
  for my $i (0 .. $#$raw) {
    my ($n, $text) = ($i + 1, $raw->[$i]);
    if ($text =~ $cwd_call && $text !~ m{^\s*//}) {
      complain("$rel:$n: the process's current folder used outside src/main: $text");
    }
    next unless $text =~ /#\s*include/;
    if ($text =~ $qt_inc) {
      complain("$rel:$n: Qt header outside src/kit: $text") if $folder ne 'kit';
      next;
    }
    next unless $text =~ $q_inc;
    my $inc = $1;
    if ($inc =~ m{^\.\./} || $inc =~ m{/\.\./}) {
      complain("$rel:$n: relative include climbing out of the folder: $inc (name it from src/)");
      next;
    }
    if ($domain && $inc =~ m{^ui/}) {
      complain("$rel:$n: domain code of $folder includes its own window part $inc");
      next;
    }
    next unless $inc =~ m{^([^/]*)/};
    my $to = $1;
    next unless exists $rank{$to};
    my $t = $rank{$to};
    if ($t > $r) {
      complain("$rel:$n: $folder includes $inc from a higher layer");
    } elsif ($domain) {
      if ($t < $app_from && !$base{$to}) {
        complain("$rel:$n: domain code of $folder includes window code $inc");
      } elsif ($inc =~ m{^\Q$to\E/ui/}) {
        complain("$rel:$n: domain code of $folder includes the window part $inc");
      }
    }
  }
  # The program's settings are read typed (rt/settings.h): their names
  # appear only where they are published.
  # The company's settings, the company selection's, the session's and the
  # start password are read typed (company::current(), sessionSettings()).
  my @settings = grep { my ($re, @files) = @$_; !grep { $_ eq $rel } @files } @typed_settings;
  # Message boxes: window code only.
  my $window = (!$domain && ($r >= $app_from || !$base{$folder})) ? 1 : 0;
  $window = 1 if $rel =~ m{^rt/prompt\.};
  for my $i (0 .. $#$bare) {
    my ($n, $text) = ($i + 1, $bare->[$i]);
    next unless $text =~ /"|msg|prompts|open|current|Company|Folder|absolutePath|\*|std::string\s*&|Post(Result|Status)|Notice/;
    if ($rel ne 'rt/settings.cpp' && $text =~ /"(PRG_DIR|PRG_TIT|P[CZ]_(IMP|COD|QTA))"/) {
      complain("$rel:$n: a program setting read by name (programSettings(), rt/settings.h): $text");
    }
    for my $entry (@settings) {
      my $names = $entry->[0];
      complain("$rel:$n: a typed setting named outside its publisher (company::current(), sessionSettings(), rt/settings.h): $text")
        if $text =~ /"($names)"/;
    }
    if ($domain && $text =~ $data_folder_use) {
      complain("$rel:$n: domain code sets or reads the data folder (work through the company: co.open, co.path, co.folder()): $text");
    }
    if ($domain && $folder_given{$rel}) {
      complain("$rel:$n: the intent log reads the data folder or a company (every call names its folder): $text")
        if $text =~ $data_folder_read || $text =~ $current_read;
    }
    if ($domain && $explicit{$folder} && !$explicit_pending{$rel} && !$context_kept{$rel}) {
      my $opens = $opens_by_path{$folder} ? $bare_name_open : $bare_open;
      complain("$rel:$n: a table or the company taken from the process, not named (co.open, co.path; the company is an argument): $text")
        if $text =~ $opens || ($text =~ $current_read && !$current_kept{$rel});
    }
    if ($domain && $folder eq 'company' && !$current_kept{$rel} && $text =~ $current_read) {
      complain("$rel:$n: the current company read in domain code (the company is an argument): $text");
    }
    if ($domain && $one_result{$folder} && !$explicit_pending{$rel} && $text =~ $own_failure) {
      complain("$rel:$n: a failure told outside the one result type (Status, Result<T>, Told, rt/result.h): $text");
    }
    if (!$window && $text =~ $box_call) {
      complain("$rel:$n: message box outside window code (return the message in the result; a question is a callback of the call's options): $text");
    }
  }
}

# Every test: the process's folder never changed; in the tests of the
# application folders, no company setting set by name.
my $tests = "$src/../tests";
my $setting_names = '';
if (open(my $fh, '<:raw', "$src/company/settings.cpp")) {
  my @names;
  while (my $l = <$fh>) { push @names, $1 if $l =~ /^\s*\{"([A-Z]+_[A-Z]+)", (nullptr|&CompanySettings|\[\])/; }
  close $fh;
  $setting_names = join '|', @names;
}
complain("company/settings.cpp: the names of the company settings not found") if $setting_names eq '';
my @test_files = files_below($tests, qw(h cpp));
for my $file (@test_files) {
  my $inner = substr($file, length($tests) + 1);
  my $rel = "tests/$inner";
  my ($folder) = $inner =~ m{^([^/]*)};
  my ($raw, $bare) = lines_of($file);
  my $app_test = $setting_names ne '' && exists $rank{$folder} && $rank{$folder} >= $app_from;
  # Domain tests: the tests of the folders whose code runs without windows
  # (the base folders and the domain part of the application folders).
  my $domain_test = exists $rank{$folder}
                    && ($base{$folder} || $rank{$folder} >= $app_from)
                    && ($inner =~ m{^[^/]*/(.*)$} ? $1 : $inner) !~ m{^ui/};
  for my $i (0 .. $#$bare) {
    my ($n, $text) = ($i + 1, $bare->[$i]);
    if ($text =~ $cwd_set) {
      complain("$rel:$n: a test changes the process's current folder (make a company context for the folder, or set the data folder, rt/paths.h): $text");
    }
    # The program's folder and title are typed settings (rt/settings.h):
    # no test sets them by name (tests/rt checks their publication).
    if ($folder ne 'rt' && $text =~ /(\.set|ScopedGlobal\s*[A-Za-z0-9_]*|emplace(_back)?)\s*[({]\s*"(PRG_DIR|PRG_TIT|PRG_DATA|PRG_WDT|PRG_HGH)"/) {
      complain("$rel:$n: a program setting set by name in a test (ScopedProgramSettings, ScopedWorkDate, support/guards.h): $text");
    }
    if ($app_test && $text =~ /(\.set|ScopedGlobal\s*[A-Za-z0-9_]*|emplace(_back)?)\s*[({]\s*"($setting_names)"/) {
      complain("$rel:$n: a company setting set by name in a test (type it in the context's settings, support/temp_company.h): $text");
    }
  }
  next unless $domain_test;
  for my $i (0 .. $#$raw) {
    my ($n, $text) = ($i + 1, $raw->[$i]);
    next unless $text =~ /#\s*include/;
    if ($text =~ $qt_inc) {
      complain("$rel:$n: Qt header in a domain test: $text");
      next;
    }
    next unless $text =~ $q_inc;
    my $inc = $1;
    my ($to) = $inc =~ m{^([^/]*)};
    my $climbs = 0;
    if ($inc =~ m{^\.\./} || $inc =~ m{/\.\./}) {
      for my $p (split m{/}, $inc) { $climbs = 1 if $p eq 'src' || exists $rank{$p}; }
    }
    if ($climbs) {
      complain("$rel:$n: relative include climbing into the sources: $inc (name it from src/)");
    } elsif ($inc =~ m{/ui/} || $inc =~ m{^ui/} || $inc eq 'support/window_fixture.h') {
      complain("$rel:$n: domain test includes window code $inc");
    } elsif (exists $rank{$to} && $rank{$to} < $app_from && !$base{$to}) {
      complain("$rel:$n: domain test includes window code $inc");
    }
  }
  if ($explicit_tests{$folder}) {
    for my $i (0 .. $#$bare) {
      complain("$rel:" . ($i + 1) . ": a domain test reads the current company (name the test's own: its context()): $bare->[$i]")
        if $bare->[$i] =~ /(^|[^A-Za-z0-9_])company::current\s*\(\s*\)/;
    }
  }
  # Boxes scripted: the domain's messages are results, its questions callbacks.
  next if $folder eq 'rt';
  for my $i (0 .. $#$bare) {
    complain("$rel:" . ($i + 1) . ": domain test scripts a message box (assert the result; pass the question's callback, support/answers.h): $bare->[$i]")
      if $bare->[$i] =~ $test_box;
  }
}

# The benchmarks work in folders of their own and name their files and
# their company through them: none changes the process's current folder.
my $bench = "$src/../bench";
if (-d $bench) {
  for my $file (files_below($bench, qw(h cpp))) {
    my $rel = 'bench/' . substr($file, length($bench) + 1);
    my (undef, $bare) = lines_of($file);
    for my $i (0 .. $#$bare) {
      complain("$rel:" . ($i + 1) . ": a benchmark changes the process's current folder (name its files through its folder or its company's context): $bare->[$i]")
        if $bare->[$i] =~ $cwd_set;
    }
  }
}

if (@ARGV && $ARGV[0] eq '--') {
  shift @ARGV;
  for my $bin (@ARGV) {
    if (!-x $bin) {
      complain("$bin: not built");
      next;
    }
    my @qt = grep { /libQt/i } `ldd "$bin"`;
    if (@qt) {
      my ($name) = $bin =~ m{([^/]*)$};
      complain("$name links Qt: " . join('', map { (split ' ')[0] . ' ' } @qt));
    }
  }
}

print "layers: ok\n" unless $fail;
exit $fail;
