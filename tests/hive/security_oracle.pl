# Prints each key of a hive with its security descriptor as Parse::Win32Registry reads it, one
# line a key: the path below the root, the owner, the group and the DACL's entries (type, flags,
# mask, trustee), tab-separated.
use strict;
use warnings;
use Parse::Win32Registry;

my $registry = Parse::Win32Registry->new($ARGV[0]) or die "cannot open $ARGV[0]\n";
binmode STDOUT, ':encoding(UTF-8)';
my @pending = ([$registry->get_root_key, '']);
while (my $item = pop @pending) {
    my ($key, $path) = @$item;
    my @fields = ($path);
    my $security = $key->get_security;
    my $descriptor = $security ? $security->get_security_descriptor : undef;
    if ($descriptor) {
        for my $sid ($descriptor->get_owner, $descriptor->get_group) {
            push @fields, $sid ? $sid->as_string : '';
        }
        my $dacl = $descriptor->get_dacl;
        my @entries;
        for my $ace ($dacl ? $dacl->get_list_of_aces : ()) {
            my $trustee = $ace->get_trustee;
            push @entries, sprintf('%d/%d/0x%x/%s', $ace->get_type, $ace->get_flags,
                                   $ace->get_access_mask, $trustee ? $trustee->as_string : '');
        }
        push @fields, join(' ', @entries);
    }
    print join("\t", @fields), "\n";
    push @pending, [$_, "$path\\" . $_->get_name] for $key->get_list_of_subkeys;
}
