# Shared by the source checks (tools/sourcechecks/*.pl). Perl-base only,
# so that the checks run wherever git does: no File::Find.
use strict;
use warnings;

# Every file below the given folders, sorted per folder; links to folders
# are not followed.
sub Walk {
  my @todo = @_;
  my @out;
  while (defined(my $d = shift @todo)) {
    opendir(my $dh, $d) or next;
    for my $e (sort readdir $dh) {
      next if $e eq '.' || $e eq '..';
      my $p = "$d/$e";
      if (-d $p && !-l $p) { push @todo, $p; } elsif (-f $p) { push @out, $p; }
    }
    closedir $dh;
  }
  return @out;
}

# The engine's folders that exist below the current folder (the source
# root), in include-layer order.
sub EngineFolders {
  return grep { -d } qw(host core script gfx components sound character player ai gameplay ui game app);
}

# The source root: the first argument, or two folders above the script.
sub SourceRoot {
  my ($script, $arg) = @_;
  return $arg if defined $arg;
  my $d = $script =~ m{/} ? $script =~ s{/[^/]*$}{}r : ".";
  return "$d/../..";
}

1;
