#!/usr/bin/env perl
# Fails when a class whose member functions are defined in several .cpp
# files has no header that names every one of those files, so that a
# reader of the header finds all of the class's code. A unit counts as
# defining a class when a line at its top level (column 0) defines
# Class::member(...); the class's header is a .h that defines the class
# (or struct) and names each unit by its file name, anywhere in its text
# (the banner's "Units:" line, a section ruler). Names with no class or
# struct definition in a header (namespaces) are not checked.
# Usage: unitlist.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";
my @folders = grep { -d } qw(host core script gfx components sound character player ai gameplay ui game app tools);

my @all = Walk(@folders);
my @cpp = grep { /\.cpp$/ } @all;
my @h = grep { /\.h$/ } @all;

# class -> { unit => 1 }
my %units;
for my $file (sort @cpp) {
  open my $s, '<', $file or next;
  while (my $line = <$s>) {
    next if $line =~ m!^[\s/#"}]! || $line =~ /^(?:namespace|using|return)\b/;
    $line =~ s{//.*}{};
    next unless $line =~ /^[^=;{]*?\b([A-Z]\w*)::~?(?:\w+|operator\s*\S+?)\s*\(/;
    $units{$1}{$file} = 1;
  }
  close $s;
}

my %text;
for my $file (@h) {
  local $/;
  open my $s, '<', $file or next;
  $text{$file} = <$s>;
  close $s;
}

my ($status, $checked) = (0, 0);
for my $class (sort keys %units) {
  my @files = sort keys %{ $units{$class} };
  next if @files < 2;
  my @headers = grep { $text{$_} =~ /^\s*(?:class|struct)\s+(?:\w+\s+)*\Q$class\E\b(?!\s*;)[^;]*$/m } sort keys %text;
  next unless @headers;
  $checked++;
  my ($best, @missing);
  for my $hdr (@headers) {
    my @miss;
    for my $unit (@files) {
      my $name = $unit =~ s{.*/}{}r;
      push @miss, $unit unless $text{$hdr} =~ /(?<![\w.-])\Q$name\E(?!\w)/;
    }
    if (!defined $best || @miss < @missing) { ($best, @missing) = ($hdr, @miss); }
  }
  next unless @missing;
  print "$best: $class is defined in units it does not name: @missing\n";
  $status = 1;
}
print "unitlist: $checked classes defined over several units, each named in its header\n" if !$status;
exit $status;
