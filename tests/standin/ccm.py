"""AES-128-CCM over whole files in the client's stored format, on the AES
block function alone.

The stored form of a file is the ciphertext (as long as the plaintext)
followed by the tag. It is CCM as NIST SP 800-38C describes it, with three
rules that standard CCM libraries refuse:
  - B0 holds the plaintext length modulo 2^(8L), so files of 16 MiB and more
    (with a 12-byte nonce, L = 3) are allowed;
  - the counter is one big-endian number over bytes 1-15 of the counter
    block, so a carry out of the counter field runs on into the nonce bytes;
  - an empty plaintext runs no CBC-MAC: the tag is the first t bytes of
    S0 = E(A0).

The block function is AES in ECB mode; the CBC-MAC chain runs through AES in
CBC mode with a zero IV, whose last output block is the running MAC value X.
Large inputs go through in pieces, so memory use does not follow the file
size.
"""

import hmac

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

BLOCK = 16
# Plaintext per piece; a multiple of the block size.
PIECE = 4 * 1024 * 1024
_LOW_120 = (1 << 120) - 1


class TagMismatch(ValueError):
    pass


class _Cipher:
    def __init__(self, key, nonce, adata, length, tag_len):
        if len(key) != 16:
            raise ValueError("key must be 16 bytes")
        if not 7 <= len(nonce) <= 13:
            raise ValueError("nonce must be 7 to 13 bytes")
        if tag_len not in (4, 6, 8, 10, 12, 14, 16):
            raise ValueError("bad tag length")
        if len(adata) >= 0xFF00:
            raise ValueError("associated data too long")
        self._key = key
        self._ecb = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
        self._cbc = Cipher(algorithms.AES(key), modes.CBC(bytes(BLOCK))).encryptor()
        self._tag_len = tag_len
        self._length = length
        n = len(nonce)
        flags = (14 - n) % 8
        # A_0: bytes 1-15 as one number, counted up block by block.
        self._counter_flags = bytes([flags])
        self._counter = int.from_bytes(nonce + bytes(15 - n), "big")
        self._s0 = self._block(self._counter_flags + self._counter.to_bytes(15, "big"))
        self._counter_next = (self._counter + 1) & _LOW_120
        self._mac = bytes(BLOCK)
        self._pending = b""  # MAC input not yet a whole block
        if length > 0:
            b0 = bytes([(0x40 if adata else 0) | (((tag_len - 2) // 2) << 3) | flags])
            l_bytes = 15 - n
            b0 += nonce + (length % (1 << (8 * l_bytes))).to_bytes(l_bytes, "big")
            header = b0
            if adata:
                section = len(adata).to_bytes(2, "big") + adata
                header += section + bytes(-len(section) % BLOCK)
            self._mac_update(header)

    def _block(self, data):
        return self._ecb.update(data)

    def _mac_update(self, data):
        # X_{i+1} = E(X_i xor B_i) over whole blocks; the rest waits for more.
        data = self._pending + data
        whole = len(data) - len(data) % BLOCK
        self._pending = data[whole:]
        if whole:
            self._mac = self._cbc.update(data[:whole])[-BLOCK:]

    def _keystream(self, size):
        blocks = (size + BLOCK - 1) // BLOCK
        start = self._counter_next
        flags = self._counter_flags
        self._counter_next = (start + blocks) & _LOW_120
        if start + blocks <= _LOW_120 + 1:
            # Bytes 1-15 do not wrap within this run, so the library's 128-bit
            # counter mode counts exactly as the format does.
            ctr = Cipher(algorithms.AES(self._key),
                         modes.CTR(flags + start.to_bytes(15, "big"))).encryptor()
            return ctr.update(bytes(size))
        counters = b"".join(flags + ((start + i) & _LOW_120).to_bytes(15, "big")
                            for i in range(blocks))
        return self._block(counters)[:size]

    @staticmethod
    def _xor(a, b):
        return (int.from_bytes(a, "big") ^ int.from_bytes(b, "big")).to_bytes(len(a), "big")

    def encrypt_piece(self, plain):
        self._mac_update(plain)
        return self._xor(plain, self._keystream(len(plain)))

    def decrypt_piece(self, cipher_text):
        plain = self._xor(cipher_text, self._keystream(len(cipher_text)))
        self._mac_update(plain)
        return plain

    def tag(self):
        if self._length == 0:
            return self._s0[:self._tag_len]
        if self._pending:
            self._mac_update(bytes(BLOCK - len(self._pending)))
        return self._xor(self._mac, self._s0)[:self._tag_len]


def encrypt(plain, key, nonce, adata, tag_len=16):
    """Ciphertext followed by the tag."""
    c = _Cipher(key, nonce, adata, len(plain), tag_len)
    out = [c.encrypt_piece(plain[i:i + PIECE]) for i in range(0, len(plain), PIECE)]
    return b"".join(out) + c.tag()


def decrypt_file(src, dst, key, nonce, adata, tag_len=16):
    """Checks and decrypts the stored file at path `src` into the path `dst`
    (None: check only). Returns (plaintext length, MD5 hex of the plaintext);
    raises TagMismatch, leaving `dst` incomplete, when the tag differs."""
    import hashlib
    import os

    size = os.path.getsize(src)
    if size < tag_len:
        raise TagMismatch("shorter than its tag")
    length = size - tag_len
    c = _Cipher(key, nonce, adata, length, tag_len)
    digest = hashlib.md5()
    out = open(dst, "wb") if dst is not None else None
    try:
        with open(src, "rb") as f:
            left = length
            while left > 0:
                piece = f.read(min(PIECE, left))
                if not piece:
                    raise TagMismatch("file ended early")
                left -= len(piece)
                plain = c.decrypt_piece(piece)
                digest.update(plain)
                if out is not None:
                    out.write(plain)
            stored_tag = f.read(tag_len)
    finally:
        if out is not None:
            out.close()
    if not hmac.compare_digest(stored_tag, c.tag()):
        raise TagMismatch("tag mismatch")
    return length, digest.hexdigest()
