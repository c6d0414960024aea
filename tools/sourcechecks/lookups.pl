#!/usr/bin/env perl
# The look-ups of names that data hands the engine name what they do not
# find themselves (core/hostnames.h). Fails when
#   - a look-up below is not in its file, or its body reaches no report
#     (HostNames_ReportLack or a reporter of its own: StreamUnit_HostLack);
#   - a function whose name holds HostProbe (a quiet look-up, for an absence
#     that is settled) reports;
#   - engine code reaches a look-up's own finder outside the look-up and its
#     HostProbe form, so bypassing the report.
# Comments and string literals do not count.
# Usage: lookups.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";
my @files = grep { /\.(?:cpp|h)$/ } Walk(EngineFolders());

# Every look-up by a name from data: its file, its name as defined, and
# the finder that only it and its HostProbe form may reach (a pattern of
# code; empty: none of its own).
my @lookups = (
  ["components/descmgr.cpp",             "DescMgr::FindID",                     qr/\bHeld\s*\(\s*mpMgr->mpDescs/],
  ["components/archetypes.cpp",          "ArchetypeMgr::Find",                  qr/HashTab_Find\s*\(\s*mpMgr->mpArchetypes/],
  ["components/componentcontainermgr.cpp", "ComponentContainerMgr::FindContainer", undef],
  ["core/streamdataentry.h",             "StreamUnit_Create",                   qr/mgr->FindEntry\s*\(\s*id\s*,\s*T::kType/],
  ["core/stringmgr.cpp",                 "StringMgr::GetString",                undef],
  ["core/db.cpp",                        "DB_GetBones",                         qr/\bFind\s*\(\s*12\s*,/],
  ["gfx/texobj.cpp",                     "glHostBindDataTexture",               undef],
  ["gfx/skelanimcache.cpp",              "SkelAnimCache::HostNever",            undef],
  ["sound/soundmgr.cpp",                 "SoundMgr::GetBank",                   qr/mapBanks\[\w+\]->GetProjectID\(\)\s*==/],
  ["sound/soundemitter.cpp",             "Listed",                              undef],
  ["script/vm_interp.cpp",               "VM::Call",                            undef],
  ["script/dscriptmgr.cpp",              "DScriptMgr::DelayedCall",             undef],
  ["ai/aivomanager.cpp",                 "AiVoManager::GetSoundInfo",           undef],
);
my $probe = qr/HostProbe|^DescMgr::HostHolds$/;
my $reporter = qr/\b(?:HostNames_ReportLack|HostNames_RecordLack|HostNames_DamageLack|StreamUnit_HostLack)\s*\(/;

# The code of a file: comments and literals blanked, lines kept.
sub Code {
  my ($file) = @_;
  open my $s, '<', $file or return ();
  my $text = do { local $/; <$s> };
  close $s;
  $text =~ s{("(?:[^"\\\n]|\\.)*")|('(?:[^'\\\n]|\\.)*')|(//[^\n]*)|(/\*.*?\*/)}{
    my $m = $&; defined $1 ? '""' : defined $2 ? "''" : $m =~ tr/\n//cdr
  }gse;
  return split /\n/, $text, -1;
}

# The bodies of the functions defined in a file: [name, first line, last
# line], the name as written before its parameters (Class::Name or Name);
# a definition starts at the line's start.
sub Bodies {
  my @lines = @_;
  my @out;
  for (my $i = 0; $i < @lines; $i++) {
    next unless $lines[$i] =~ /^(?:[\w:<>,*&\s]+?\s+[*&]?)?((?:\w+::)*\w+)\s*\((?:[^;]*|.*\{.*)$/ && $lines[$i] !~ /^\s/;
    my $name = $1;
    my ($depth, $opened) = (0, 0);
    for (my $j = $i; $j < @lines; $j++) {
      last if !$opened && $lines[$j] =~ /;\s*$/ && $lines[$j] !~ /\{/;
      for my $c (split //, $lines[$j]) {
        $depth++, $opened = 1 if $c eq '{';
        $depth-- if $c eq '}';
      }
      if ($opened && $depth == 0) {
        push @out, [$name, $i, $j];
        $i = $j;
        last;
      }
    }
  }
  return @out;
}

my $bad = 0;
my %code;
$code{$_} = [Code($_)] for @files;
my %allowed;  # file => [ranges where a finder may be reached]
my $present = grep { -f $_->[0] } @lookups;
if (!$present) {
  print "lookups: none of the look-ups' files is there\n";
  $bad++;
}
for my $l (@lookups) {
  my ($file, $name, $finder) = @$l;
  next unless -f $file;  # a partial tree (the checks' fixtures)
  my @bodies = grep { $_->[0] eq $name } Bodies(@{$code{$file} // []});
  my $short = $name =~ s/^.*:://r;
  my @probes = grep { $_->[0] =~ $probe } Bodies(@{$code{$file} // []});
  if (!@bodies) {
    print "$file: the look-up $name is not there\n";
    $bad++;
    next;
  }
  # Of overloads, the one that takes the name reports.
  if (!grep { (join "\n", @{$code{$file}}[$_->[1] .. $_->[2]]) =~ $reporter } @bodies) {
    printf "%s:%d: the look-up %s names nothing it does not find (report through HostNames_ReportLack)\n",
      $file, $bodies[0][1] + 1, $name;
    $bad++;
  }
  push @{$allowed{$file}{$finder}}, map { [$_->[1], $_->[2]] } @bodies, @probes if $finder;
}

# No probe reports; no code reaches a look-up's finder but the look-up.
for my $file (@files) {
  my @lines = @{$code{$file}};
  for my $b (Bodies(@lines)) {
    next unless $b->[0] =~ $probe;
    my $body = join "\n", @lines[$b->[1] .. $b->[2]];
    next unless $body =~ $reporter;
    printf "%s:%d: the probe %s reports (a HostProbe form says nothing)\n", $file, $b->[1] + 1, $b->[0];
    $bad++;
  }
  for my $l (@lookups) {
    my ($home, $name, $finder) = @$l;
    next unless $finder;
    for (my $i = 0; $i < @lines; $i++) {
      next unless $lines[$i] =~ $finder;
      next if grep { $i >= $_->[0] && $i <= $_->[1] } @{$allowed{$file}{$finder} // []};
      printf "%s:%d: reaches %s's own finder, bypassing its report (call %s, or its HostProbe form where the absence is settled)\n",
        $file, $i + 1, $name, $name;
      $bad++;
    }
  }
}

print "lookups: $bad fault(s)\n" if $bad;
exit($bad ? 1 : 0);
