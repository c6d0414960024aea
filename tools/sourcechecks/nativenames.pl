#!/usr/bin/env perl
# Fails when a native of the engine's folders reads a word or a text
# argument (ScriptArgs' CheckWord, OptWord, RawWord, GetWord, CheckString,
# OptString, or an argument's raw value, Arg(i)->value or through a
# variable holding the argument, v->value or v.value, in its body or in a
# function of any file that its body calls and that reads one) and the table of names data hands the engine
# (components/namerefs.cpp) has neither a Native row for it nor a
# NoneNative entry saying why it takes no name. A native that reads no word
# nor text takes none.
# Natives are registered in these forms, each read here:
#   - the rows of a ScriptClassRow table: {"name", debugName, args, Fn}; the
#     class is the table's k<Class>ClassRows, else the first quoted prefix
#     of a ScriptClass_Build / ScriptClass_AddRows / ScriptClassRows /
#     ScriptClass_HostListAtStart that names the table, else any class (the
#     row's name alone, as the baker matches a call);
#   - the rows of a StepFunction table: {"name", args, Fn}, global;
#   - DScriptMgr::AddFunction("name", args, Fn, user), global;
#   - RegisterDFun("name", "debugName", args, Fn, user), the overlay's.
# A row or call of these forms that does not read as one, a native whose
# body is found nowhere, and a registration of a name that is not quoted
# outside the forwarders below fail the check: no native passes unread.
# Usage: nativenames.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";

my @folders = EngineFolders();
# The functions that register natives handed to them (the forms above give
# the names), by file.
my %forwarders = (
  "script/scriptclass.cpp"  => "a ScriptClassRow table's rows",
  "script/dscriptmgr.cpp"   => "the registering calls themselves",
  "ai/aiscriptactions.cpp"  => "the StepFunction table's rows",
  "ui/overlayclass.cpp"     => "RegisterDFun's quoted calls, queued until the overlay is made",
  "ui/overlay.cpp"          => "RegisterDFun's queued calls",
);

my $tableFile = "components/namerefs.cpp";
open my $t, '<', $tableFile or die "nativenames: cannot read $tableFile\n";
my $table = do { local $/; <$t> };
close $t;
$table =~ s{//[^\n]*}{}g;
my %listed;  # "class:name" and ":name" for every class
while ($table =~ /\b(?:Native|NativeOrWords|NoneNative|NoneNativeArg)\(\s*"([^"]*)"\s*,\s*"([^"]+)"/g) {
  $listed{lc "$1:$2"} = 1;
  $listed{lc ":$2"} = 1;
}

my $reads = qr/(?:\.\s*(?:CheckWord|OptWord|RawWord|GetWord|CheckString|OptString)\s*\(|\bArg\s*\([^()]*\)\s*->\s*value\b)/;

# The body of the function defined as NAME(...) {, from its text; undef
# when the text does not define it.
sub Body {
  my ($text, $name) = @_;
  return undef unless $text =~ /(?:^|[\s:*&])\Q$name\E\s*\([^;{)]*\)\s*(?:const\s*)?\{/mg;
  my ($depth, $from) = (1, pos $text);
  while ($depth && $text =~ /([{}])/g) { $depth += $1 eq '{' ? 1 : -1; }
  return substr $text, $from, pos($text) - $from;
}

my $bad = 0;
my @files = grep { /\.cpp$/ } Walk(@folders);
my %text;
for my $file (@files) {
  open my $s, '<', $file or next;
  my $x = do { local $/; <$s> };
  close $s;
  $x =~ s{//[^\n]*}{}g;
  $text{$file} = $x;
}

# Functions that read a word or a text, of every file (by their short
# names), and those that call one of them, to the last.
my %bodies;  # short name -> bodies
for my $file (@files) {
  my $x = $text{$file};
  while ($x =~ /(?:^|\n)[\w:<>*& ]*?\b(\w+)\s*\([^;{)]*\)\s*(?:const\s*)?\{/g) {
    my $name = $1;
    next if $name =~ /^(?:if|for|while|switch|return|sizeof)$/;
    my $body = Body($x, $name);
    push @{$bodies{$name}}, $body if defined $body;
  }
}
my %readers;
# Whether a native's own body keeps an argument in a variable (v = ...Arg(i),
# v = *a.Arg(i)) and reads its raw value (v->value, v.value): a method's
# argument 0 is its object, not a word.
sub KeepsWord {
  my ($body, $method) = @_;
  while ($body =~ /\b(\w+)\s*=\s*[^;=]*\bArg\s*\(\s*([^;()]*)\)[^;]*;/g) {
    my ($kept, $index) = ($1, $2);
    next if $method && $index eq '0';
    return 1 if $body =~ /\b\Q$kept\E\s*(?:->|\.)\s*value\b/;
  }
  return 0;
}
for my $name (keys %bodies) { $readers{$name} = 1 if grep { $_ =~ $reads } @{$bodies{$name}}; }
# Whether text calls a reader other than itself (the function named so).
sub CallsReader {
  my ($text, $self) = @_;
  my $any = join '|', map { quotemeta } sort keys %readers;
  while ($text =~ /\b($any)\s*\(/g) { return 1 if $1 ne $self; }
  return 0;
}
for (my $more = 1; $more;) {
  $more = 0;
  for my $name (keys %bodies) {
    next if $readers{$name};
    next unless grep { CallsReader($_, $name) } @{$bodies{$name}};
    $readers{$name} = $more = 1;
  }
}

# Checks one native: its body found, and listed when it reads a name.
sub Native {
  my ($file, $class, $native, $fn) = @_;
  my $short = $fn =~ s/.*:://r;
  my $body;
  for my $f ($file, @files) {
    $body = Body($text{$f}, $fn =~ /::/ ? $fn : $short) // Body($text{$f}, $short);
    last if defined $body;
  }
  unless (defined $body) {
    print "$file: the native $class:$native ($fn) has no body this check finds\n";
    return 1;
  }
  return 0 unless $body =~ $reads || KeepsWord($body, $class ne '') || CallsReader($body, $short);
  return 0 if $listed{lc "$class:$native"} || ($class eq '' && $listed{lc ":$native"});
  print "$file: the native $class:$native reads a word or a text, and $tableFile has neither a Native row "
      . "for it nor a NoneNative entry saying why it takes no name\n";
  return 1;
}

my $natives = 0;
for my $file (@files) {
  my $x = $text{$file};
  # ScriptClassRow tables.
  while ($x =~ /\bScriptClassRow\s+(\w+)\[\]\s*=\s*\{(.*?)\};/sg) {
    my ($tableName, $rows) = ($1, $2);
    my $class = '';
    if ($tableName =~ /^k(\w*?)ClassRows$/) {
      $class = lc $1;
    } else {
      while ($x =~ /\b(?:ScriptClass_Build|ScriptClass_AddRows|ScriptClassRows|ScriptClass_HostListAtStart\s+\w+)\s*\(([^;]*?)\)\s*;/sg) {
        my $args = $1;
        next unless $args =~ /\b\Q$tableName\E\b/ && $args =~ /"(\w+)"/;
        $class = lc $1;
        last;
      }
    }
    my $n = () = $rows =~ /\{\s*"/g;
    my $read = 0;
    while ($rows =~ /\{\s*"([^"]+)"\s*,\s*(?:nullptr|"[^"]*")\s*,\s*-?\d+\s*,\s*&?([\w:]+)(?:<[^{}]*?>)?\s*\}/g) {
      $read++;
      $natives++;
      $bad += Native($file, $class, $1, $2);
    }
    if ($read != $n) {
      print "$file: $tableName has " . ($n - $read) . " row(s) not of the form {\"name\", debugName, args, Fn}\n";
      $bad++;
    }
  }
  # StepFunction tables.
  while ($x =~ /\bStepFunction\s+(\w+)\[\]\s*=\s*\{(.*?)\};/sg) {
    my ($tableName, $rows) = ($1, $2);
    my $n = () = $rows =~ /\{\s*"/g;
    my $read = 0;
    while ($rows =~ /\{\s*"([^"]+)"\s*,\s*-?\d+\s*,\s*&?([\w:]+)(?:<[^{}]*?>)?\s*\}/g) {
      $read++;
      $natives++;
      $bad += Native($file, '', $1, $2);
    }
    if ($read != $n) {
      print "$file: $tableName has " . ($n - $read) . " row(s) not of the form {\"name\", args, Fn}\n";
      $bad++;
    }
  }
  # Registering calls.
  while ($x =~ /\b(AddFunction|AddClassFunction|RegisterDFun)\s*\(([^;]*?)\)\s*;/sg) {
    my ($call, $args) = ($1, $2);
    next if $args =~ /^\s*const\s+char\s*\*/;  # its declaration or definition
    if ($call eq 'AddFunction' && $args =~ /^\s*"([^"]+)"\s*,\s*-?\d+\s*,\s*&?([\w:]+)\s*,/) {
      $natives++;
      $bad += Native($file, '', $1, $2);
    } elsif ($call eq 'RegisterDFun' && $args =~ /^\s*"([^"]+)"\s*,\s*"[^"]*"\s*,\s*-?\d+\s*,\s*&?([\w:]+)\s*,/) {
      $natives++;
      $bad += Native($file, 'overlay', $1, $2);
    } elsif (!$forwarders{$file}) {
      my $one = $args =~ s/\s+/ /gr;
      print "$file: $call($one) registers a native in a form this check does not read\n";
      $bad++;
    }
  }
}
# A walk that finds no native reads nothing.
if ($natives == 0) {
  print "nativenames: no native found below @folders\n";
  $bad++;
}
exit($bad ? 1 : 0);
