#!/usr/bin/perl
# The paths that an `strace -y -e trace=%file` log shows written: files opened for writing, and
# what is made, renamed, linked or removed, one a line. Calls that failed wrote nothing. A path
# relative to a folder descriptor is joined to the folder that `-y` names.
use strict;
use warnings;

my $writing = qr/^(?:open|openat|openat2|creat|mkdir|mkdirat|rename|renameat|renameat2|unlink|unlinkat|rmdir|link|linkat|symlink|symlinkat|truncate|mknod|mknodat)$/;
while (<>) {
  next unless /^\d+ +(\w+)\((.*)$/;
  my ($call, $rest) = ($1, $2);
  next unless $call =~ $writing;
  next if $call =~ /^open/ && $rest !~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC/;
  next if $rest =~ /\) += -1 E/;
  # A link's target is text, not a place written.
  $rest =~ s/^"[^"]*", // if $call =~ /^symlink/;
  while ($rest =~ /(?:<([^>]*)>, )?"([^"]*)"/g) {
    my ($dir, $path) = ($1, $2);
    $path = "$dir/$path" if $path !~ m{^/} && defined $dir;
    print "$path\n";
  }
}
