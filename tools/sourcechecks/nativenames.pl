#!/usr/bin/env perl
# Fails when a native of the folders below reads a word or a text argument
# (ScriptArgs' CheckWord, OptWord, RawWord, GetWord, CheckString,
# OptString, in its body or in a function of its file that its body calls)
# and the table of names data hands the engine (components/namerefs.cpp)
# has neither a Native row for it nor a NoneNative entry saying why it
# takes no name. A native that reads no word nor text takes none. Natives
# are the rows of the ScriptClassRow tables: {"name", debugName, args, Fn};
# the class is the table's k<Class>ClassRows, else any class (the row's
# name alone, as the baker matches a call).
# Usage: nativenames.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";

# The folders whose natives are classified so far.
my @folders = grep { -d } qw(sound player gameplay gfx ai game character);

my $tableFile = "components/namerefs.cpp";
open my $t, '<', $tableFile or die "nativenames: cannot read $tableFile\n";
my $table = do { local $/; <$t> };
close $t;
$table =~ s{//[^\n]*}{}g;
my %listed;  # "class:name" and ":name" for every class
while ($table =~ /\b(?:Native|NoneNative)\(\s*"([^"]*)"\s*,\s*"([^"]+)"/g) {
  $listed{lc "$1:$2"} = 1;
  $listed{lc ":$2"} = 1;
}

my $reads = qr/\.\s*(?:CheckWord|OptWord|RawWord|GetWord|CheckString|OptString)\s*\(/;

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
for my $file (@files) {
  my $x = $text{$file};
  # Functions of the file that read a word or a text.
  my %readers;
  while ($x =~ /(?:^|\n)[\w:<>*& ]*?\b(\w+)\s*\([^;{)]*\)\s*(?:const\s*)?\{/g) {
    my $name = $1;
    my $body = Body($x, $name);
    $readers{$name} = 1 if defined $body && $body =~ $reads;
  }
  while ($x =~ /\bScriptClassRow\s+(\w+)\[\]\s*=\s*\{(.*?)\};/sg) {
    my ($tableName, $rows) = ($1, $2);
    my $class = $tableName =~ /^k(\w*?)ClassRows$/ ? lc $1 : '';
    while ($rows =~ /\{\s*"([^"]+)"\s*,\s*(?:nullptr|"[^"]*")\s*,\s*-?\d+\s*,\s*&?([\w:]+)\s*\}/g) {
      my ($native, $fn) = ($1, $2);
      my $short = $fn =~ s/.*:://r;
      my $body;
      for my $f ($file, @files) {
        $body = Body($text{$f}, $fn =~ /::/ ? $fn : $short) // Body($text{$f}, $short);
        last if defined $body;
      }
      unless (defined $body) {
        print "$file: the native $class:$native ($fn) has no body this check finds\n";
        $bad++;
        next;
      }
      my $readsWord = $body =~ $reads;
      for my $r (keys %readers) { $readsWord ||= $r ne $short && $body =~ /\b\Q$r\E\s*\(/; }
      next unless $readsWord;
      next if $listed{"$class:$native"} || ($class eq '' && $listed{":$native"});
      print "$file: the native $class:$native reads a word or a text, and $tableFile has neither a Native row "
          . "for it nor a NoneNative entry saying why it takes no name\n";
      $bad++;
    }
  }
}
exit($bad ? 1 : 0);
