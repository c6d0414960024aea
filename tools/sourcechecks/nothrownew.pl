#!/usr/bin/env perl
# Fails when engine code makes an object with the throwing new: engine
# objects are made with new (std::nothrow) and a null check, so that running
# out of memory is reported, not thrown. Placement new (new (p) T) is fine,
# and so are physics-kit objects: classes whose name begins with "hk", and
# classes derived from one, take kit memory through their own operator new.
# Comments and string literals do not count.
# Usage: nothrownew.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";
my @folders = EngineFolders();
my @files = grep { /\.(?:cpp|h)$/ } Walk(@folders);

# The code of a line: no comment, no string or character literal.
sub Code {
  my ($line) = @_;
  $line =~ s{"(?:[^"\\]|\\.)*"}{""}g;
  $line =~ s{'(?:[^'\\]|\\.)*'}{''}g;
  $line =~ s{//.*}{};
  return $line;
}

# Each class's first base, from every class head in the tree.
my %base;
for my $file (@files) {
  open my $s, '<', $file or next;
  while (my $line = <$s>) {
    $base{$1} = $2 if Code($line) =~ /\b(?:class|struct)\s+(\w+)(?:\s+final)?\s*:\s*(?:public\s+|protected\s+|private\s+)?(?:\w+::)*(\w+)/;
  }
  close $s;
}

# Whether a class is a physics-kit object (its own operator new).
sub Kit {
  my ($name) = @_;
  for (my $i = 0; defined $name && $i < 32; $i++, $name = $base{$name}) {
    return 1 if $name =~ /^hk/;
  }
  return 0;
}

my $bad = 0;
for my $file (@files) {
  open my $s, '<', $file or next;
  while (my $line = <$s>) {
    my $code = Code($line);
    $code =~ s{\boperator\s+new\b}{}g;
    while ($code =~ /\bnew\s+(?:(?:\w+::)*)(\w+)/g) {
      next if Kit($1);
      print "$file:$.: a throwing new (use new (std::nothrow) and check for null): $line";
      $bad++;
    }
  }
  close $s;
}
exit($bad ? 1 : 0);
