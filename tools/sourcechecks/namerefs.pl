#!/usr/bin/env perl
# Fails when engine code looks a fixed name up without an entry in the
# table of names data hands the engine (components/namerefs.cpp: its
# Engine, EngineRecord and EngineOptional entries): a string, texture,
# archetype, data-set item or script function looked up by a
# literal hash, a Keystone::Crc32 of a literal, or a constant holding one
# (through TexRomStr::Create too), or a fixed hash a function hands its
# caller through an out-parameter in a file that looks names up (the
# warning straps and logos chosen by a switch); a descriptor looked up by
# a literal name.
# Names computed at run time are not fixed and do not count. Comments do
# not count.
# Usage: namerefs.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";

# Keystone::Crc32: the reflected CRC-32 of the lower-cased text.
my @table = map {
  my $c = $_;
  $c = $c & 1 ? 0xEDB88320 ^ ($c >> 1) : $c >> 1 for 1 .. 8;
  $c;
} 0 .. 255;
sub Crc {
  my $c = 0xFFFFFFFF;
  $c = $table[($c ^ ord) & 0xFF] ^ ($c >> 8) for split //, lc shift;
  return sprintf "%08X", $c ^ 0xFFFFFFFF;
}

# The table's engine entries: Engine(who, "name", kind[, 0xHASH]).
my $tableFile = "components/namerefs.cpp";
open my $t, '<', $tableFile or die "namerefs: cannot read $tableFile\n";
my $text = do { local $/; <$t> };
close $t;
my %known;
while ($text =~ /\bEngineRecord\(\s*"(?:[^"\\]|\\.)*"\s*,\s*"([^"]+)"/g) {
  $known{Crc($1)} = $1;
}
while ($text =~ /\bEngineOptional\(\s*"(?:[^"\\]|\\.)*"\s*,\s*(?:nullptr|"[^"]*")\s*,\s*K::\w+\s*,\s*0x([0-9A-Fa-f]+)\s*\)/g) {
  $known{uc sprintf("%08X", hex $1)} = $1;
}
while ($text =~ /\bEngine\(\s*"(?:[^"\\]|\\.)*"\s*,\s*"([^"]+)"\s*,\s*K::\w+\s*(?:,\s*0x([0-9A-Fa-f]+))?\s*(?:,\s*\w+\s*)?\)/g) {
  $known{defined $2 ? uc sprintf("%08X", hex $2) : Crc($1)} = $1;
}

sub Code {
  my ($line) = @_;
  $line =~ s{//.*}{};
  return $line;
}

# The value of a fixed name: a hex literal or a Crc32 of a literal.
sub Fixed {
  my ($v) = @_;
  return uc sprintf("%08X", hex $1) if $v =~ /^\s*(?:\(\w+\)\s*)?(0x[0-9A-Fa-f]{1,8})\s*$/;
  return Crc($1) if $v =~ /^\s*(?:Keystone::)?Crc32\(\s*"([^"]+)"\s*\)(?:\.Value\(\))?\s*$/;
  return undef;
}

my @files = grep { /\.(?:cpp|h)$/ && $_ ne $tableFile } Walk(EngineFolders());
# Constants holding a fixed name: a file's own, and (named as constants
# are: CAPS or kCamel) every header's, by their last name part.
my (%const, %local);
for my $file (@files) {
  open my $s, '<', $file or next;
  while (my $line = <$s>) {
    my $code = Code($line);
    while ($code =~ /\b(\w+)\s*=\s*((?:\(\w+\)\s*)?0x[0-9A-Fa-f]+|(?:Keystone::)?Crc32\(\s*"[^"]+"\s*\)(?:\.Value\(\))?)/g) {
      my ($name, $value) = ($1, Fixed($2));
      next unless defined $value;
      $local{$file}{$name} = $value;
      $const{$name} = $value if $file =~ /\.h$/ && $name =~ /^(?:[A-Z][A-Z0-9_]+|k[A-Z]\w*)$/;
    }
  }
  close $s;
}

my $lookups = qr/(\bTexRomStr::Create|\bDB_GetString|\bDB_GetStringUnicode|\b_glTextureManager_Find|\bArchetypeMgr::Find|\bDB_GetTex|\bDB_GetMesh3d|\bDB_GetSkelAnim|\bHostHasFunction|\.Call|\.Delayed)\(\s*([^,()]+(?:\([^()]*\))?(?:\.Value\(\))?)\s*[,)]/;
# The files that look names up through one of the look-ups.
my %looksUp;
for my $file (@files) {
  open my $s, '<', $file or next;
  while (my $line = <$s>) {
    if (Code($line) =~ $lookups) {
      $looksUp{$file} = 1;
      last;
    }
  }
  close $s;
}

my $bad = 0;
for my $file (@files) {
  open my $s, '<', $file or next;
  my $n = 0;
  while (my $line = <$s>) {
    $n++;
    my $code = Code($line);
    while ($code =~ /$lookups/g) {
      my ($fn, $arg) = ($1, $2);
      my $hash = Fixed($arg);
      if (!defined $hash && $arg =~ /^\s*(?:\w+::)*(\w+)\s*$/) {
        $hash = defined $local{$file}{$1} ? $local{$file}{$1} : $const{$1};
      }
      next unless defined $hash;
      next if $known{$hash};
      print "$file:$n: $fn looks up the fixed name 0x$hash ($arg) that components/namerefs.cpp does not list\n";
      $bad++;
    }
    # A fixed hash chosen for a caller through an out-parameter (a switch
    # over the console's settings), in a file that looks names up.
    if ($looksUp{$file}) {
      while ($code =~ /\*\s*\w+\s*=\s*(0x[0-9A-Fa-f]{8})\b/g) {
        my $hash = uc sprintf("%08X", hex $1);
        next if $known{$hash};
        print "$file:$n: an out-parameter is given the fixed name 0x$hash that components/namerefs.cpp does not list\n";
        $bad++;
      }
    }
    # Descriptors looked up by a literal name: FindName, the overlay's
    # effects (FindEffect, and the name its Ramp passes on).
    while ($code =~ /\b(DescMgr::FindName|FindEffect)\(\s*"([^"]+)"|\b(Ramp)\((?:[^()"]|"[^"]*")*?"([^"]+)"\s*\)/g) {
      my ($fn, $name) = defined $1 ? ($1, $2) : ($3, $4);
      next if $known{Crc($name)};
      print "$file:$n: $fn looks up the fixed name '$name' that components/namerefs.cpp does not list\n";
      $bad++;
    }
  }
  close $s;
}
exit($bad ? 1 : 0);
