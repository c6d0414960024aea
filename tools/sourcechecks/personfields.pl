#!/usr/bin/env perl
# Fails when code outside character/ and tests/ writes a field of PersonSim
# directly: other folders call the person's setters and named methods, so
# that every write to the record is found in character/. Tests may write
# fields to arrange state.
#
# The field names are read from character/personsim.h (the record, from the
# "---- Record" ruler to "private:"). A write is an assignment (plain or
# compound), ++ or --, a mutating call on a held reference (.Set, .Reset,
# .Clear), the field's address as the first argument of a Brix function
# that writes its first argument (or of memcpy, memset, memmove), or a
# non-const pointer or reference bound to the field. Each is keyed as
# "file receiver->field" (or "receiver.field").
#
# Other classes have fields of the same names (a player's mFlags, a
# decal's mpOwner); tools/sourcechecks/personfields_others.txt lists those writes by file
# and receiver with the class they belong to. The check fails on a write
# that list does not name, and on a line of the list that no longer matches.
# Line-based: a write split over lines, or made through a receiver already
# listed for its file, is not seen.
# Usage: personfields.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";
my $header = 'character/personsim.h';
my $others = 'tools/sourcechecks/personfields_others.txt';

# The record's field names.
open my $h, '<', $header or die "cannot read $header: $!\n";
my ($on, %fields) = (0);
while (<$h>) {
  if (m{^\s*//\s*----\s*Record}) { $on = 1; next; }
  if (/^\s*private:/) { $on = 0; next; }
  next unless $on;
  s{//.*}{};
  $fields{$1} = 1 while /\b(m[A-Za-z0-9_]+)\b/g;
}
close $h;
die "no PersonSim fields found in $header\n" unless %fields;
my $F = join '|', sort { length($b) <=> length($a) } keys %fields;

# The Brix functions whose first parameter is a non-const pointer write it.
my @writers = qw(memcpy memset memmove);
for my $f (qw(core/brixvect.h core/brixmtx.h core/brixquat.h core/brixm33.h)) {
  open my $b, '<', $f or next;
  while (<$b>) { push @writers, $1 while /\b((?:V|Mtx|Q|M|A)_\w+)\((?:V_t|Mtx_t|Q_t|M_t|A_t)\s*\*/g; }
  close $b;
}
my $W = join '|', @writers;

my $recv = qr/(\w+(?:\([^()]*\))?(?:\[[^\]]*\])?)\s*(->|\.)\s*($F)\b/;
my $tail = qr/(?:\s*\[[^\]]*\])*(?:\.\w+)*/;
my @writes = (
  qr/$recv$tail\s*(?:<<|>>|[-+*\/%|&^])?=(?!=)/,
  qr/$recv$tail\s*(?:\+\+|--)/,
  qr/(?:\+\+|--)\s*$recv/,
  qr/$recv(?:\s*\[[^\]]*\])?\.(?:Set|Reset|Clear)\s*\(/,
  qr/\b(?:$W)\s*\(\s*&\s*$recv/,
  qr/(?<!const )\b[A-Za-z_][\w:<>]*\s*\*\s*\w+\s*=\s*&\s*$recv$tail\s*[;,)]/,
  qr/(?<!const )\b[A-Za-z_][\w:<>]*\s*&\s*\w+\s*=\s*$recv$tail\s*[;,)]/,
);

my @files = grep { /\.(?:h|cpp)$/ }
  Walk(grep { -d } qw(host core script gfx components sound player ai gameplay ui game app tools));
my %found;  # key -> first "file:line"
for my $file (sort @files) {
  open my $s, '<', $file or next;
  while (my $line = <$s>) {
    $line =~ s{//.*}{};
    for my $re (@writes) {
      while ($line =~ /$re/g) {
        my $key = "$file $1$2$3";
        $found{$key} //= "$file:$.";
      }
    }
  }
  close $s;
}

my %listed;
open my $o, '<', $others or die "cannot read $others: $!\n";
while (<$o>) {
  s/#.*//;
  s/^\s+|\s+$//g;
  next unless length;
  my ($file, $what) = split /\s+/;
  $listed{"$file $what"} = 1;
}
close $o;

my $status = 0;
for my $key (sort keys %found) {
  next if $listed{$key};
  my ($file, $what) = split / /, $key;
  print "write to a PersonSim field outside character/: $found{$key}: $what (use a setter of PersonSim, or list a same-named field of another class in $others)\n";
  $status = 1;
}
for my $key (sort keys %listed) {
  next if $found{$key};
  print "$others lists a write that is gone: $key\n";
  $status = 1;
}
printf "personfields: %d fields, %d same-named writes of other classes, all listed\n", scalar(keys %fields),
  scalar(keys %found) if !$status;
exit $status;
