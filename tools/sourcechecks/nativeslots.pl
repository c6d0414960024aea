#!/usr/bin/env perl
# Fails when engine code reads a script slot by a fixed number by hand
# (VM::Slot(1), VM::GetNumber(2), VM::GetBool(1), ...): natives read their
# arguments, their object included, through ScriptArgs, which knows how
# many the call passed, so a short call never reads what an earlier call
# left in the stack. Comments do not count. The VM's own folder is exempt
# for its accessors' definitions in vm*.h and vm_*.cpp only.
# Usage: nativeslots.pl [source root]
use strict;
use warnings;

my $here = $0 =~ m{/} ? $0 =~ s{/[^/]*$}{}r : ".";
require($here =~ m{^/} ? "$here/walk.pl" : "./$here/walk.pl");
my $root = SourceRoot($0, $ARGV[0]);
chdir $root or die "cannot enter $root: $!\n";
my @folders = EngineFolders();
my $read = qr/\bVM::(?:Slot|GetNumber|GetBool|GetAsBool|GetUserdata|GetFunction|GetTable|IsNumber|IsString|IsTable|IsUserdata)\(\s*\d/;

my $bad = 0;
for my $file (grep { /\.(?:cpp|h)$/ && !m{^script/vm[^/]*\.(?:h|cpp)$} } Walk(@folders)) {
  open my $s, '<', $file or next;
  while (my $line = <$s>) {
    $line =~ s{//.*}{};
    next unless $line =~ $read;
    print "$file:$.: a slot read by hand (use ScriptArgs): $line";
    $bad++;
  }
  close $s;
}
exit($bad ? 1 : 0);
