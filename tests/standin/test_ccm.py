"""Checks of the stand-in's own CCM against a standard implementation where
the two agree, and of the format's rules where they differ."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESCCM  # noqa: E402

import ccm  # noqa: E402

KEY = bytes(range(16))
NONCE = bytes(range(100, 112))


def aes_block(key, block):
    return Cipher(algorithms.AES(key), modes.ECB()).encryptor().update(block)


class StandardCasesTest(unittest.TestCase):
    def test_matches_standard_ccm_below_the_format_limits(self):
        for adata in (b"", b"1700000000", os.urandom(300)):
            for size in (1, 15, 16, 17, 31, 32, 33, 1000, ccm.PIECE + 17):
                with self.subTest(size=size, adata=len(adata)):
                    plain = os.urandom(size)
                    expected = AESCCM(KEY, 16).encrypt(NONCE, plain, adata or None)
                    self.assertEqual(ccm.encrypt(plain, KEY, NONCE, adata), expected)

    def test_decrypt_file_checks_the_tag_and_reports_plaintext(self):
        plain = os.urandom(ccm.PIECE * 2 + 5)
        stored = ccm.encrypt(plain, KEY, NONCE, b"42")
        with tempfile.TemporaryDirectory() as folder:
            src = os.path.join(folder, "stored")
            dst = os.path.join(folder, "plain")
            with open(src, "wb") as f:
                f.write(stored)
            import hashlib
            self.assertEqual(ccm.decrypt_file(src, dst, KEY, NONCE, b"42"),
                             (len(plain), hashlib.md5(plain).hexdigest()))
            with open(dst, "rb") as f:
                self.assertEqual(f.read(), plain)
            for offset in (0, len(plain) - 1, len(stored) - 1):
                bad = bytearray(stored)
                bad[offset] ^= 1
                with open(src, "wb") as f:
                    f.write(bad)
                with self.assertRaises(ccm.TagMismatch):
                    ccm.decrypt_file(src, None, KEY, NONCE, b"42")
            with open(src, "wb") as f:
                f.write(stored[:10])
            with self.assertRaises(ccm.TagMismatch):
                ccm.decrypt_file(src, None, KEY, NONCE, b"42")


class FormatRulesTest(unittest.TestCase):
    def test_empty_plaintext_tag_is_s0(self):
        a0 = bytes([2]) + NONCE + bytes(3)
        self.assertEqual(ccm.encrypt(b"", KEY, NONCE, b"1700000000"), aes_block(KEY, a0))

    def test_length_is_stored_modulo_two_to_the_24(self):
        # B0 of a 2^24 + 5 byte message equals that of a 5 byte one, so the MAC state after the
        # header is the same; standard CCM refuses such a message outright.
        long = ccm._Cipher(KEY, NONCE, b"ad", (1 << 24) + 5, 16)
        short = ccm._Cipher(KEY, NONCE, b"ad", 5, 16)
        self.assertEqual(long._mac, short._mac)
        self.assertNotEqual(ccm._Cipher(KEY, NONCE, b"ad", 6, 16)._mac, short._mac)

    def test_counter_carries_into_the_nonce(self):
        nonce = bytes(11) + b"\x05"
        c = ccm._Cipher(KEY, nonce, b"", 100, 16)
        # The block after counter 0xffffff: the carry runs into the nonce's last byte.
        c._counter_next = int.from_bytes(nonce + b"\xff\xff\xff", "big")
        stream = c._keystream(32)
        self.assertEqual(stream[:16], aes_block(KEY, b"\x02" + nonce + b"\xff\xff\xff"))
        self.assertEqual(stream[16:],
                         aes_block(KEY, b"\x02" + bytes(11) + b"\x06" + bytes(3)))

    def test_counter_wraps_below_the_flags_byte(self):
        c = ccm._Cipher(KEY, NONCE, b"", 100, 16)
        # Bytes 1-15 all FF wrap to zero; a 128-bit counter would carry into the flags.
        c._counter_next = (1 << 120) - 1
        stream = c._keystream(20)
        self.assertEqual(stream[:16], aes_block(KEY, b"\x02" + b"\xff" * 15))
        self.assertEqual(stream[16:], aes_block(KEY, b"\x02" + bytes(15))[:4])
        self.assertEqual(1, c._counter_next)


if __name__ == "__main__":
    unittest.main()
